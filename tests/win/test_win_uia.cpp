// The UI Automation client against in-process fake automation objects (wine has no UI Automation).
// The fakes are laid out by vtable slot as Microsoft's public reference numbers the methods, not through
// the declarations the client uses, so a method declared in the wrong slot shows up here as a wrong call.
// Each object counts its references: every case ends with all of them released.
#include "platform/desktop.h"
#include "platform/win/uia.h"
#include "platform/win/uia_interfaces.h"
#include "platform/win/win_desktop.h"
#include "win_test.h"

#include <array>
#include <string>

namespace uia = platform::win::uia;

namespace {

// Error codes UI Automation answers with.
constexpr HRESULT UIA_E_ELEMENTNOTAVAILABLE = static_cast<HRESULT>(0x80040201);
constexpr HRESULT UIA_E_TIMEOUT = static_cast<HRESULT>(0x80131505);

// What the fake desktop looks like for one case.
struct Scene {
    HRESULT focus = S_OK;     // GetFocusedElement
    bool focused = true;      // an element has focus
    HRESULT password = S_OK;  // reading IsPassword
    bool is_password = false;
    HRESULT value = S_OK;  // reading the Value property
    std::wstring value_text;
    HRESULT pattern = S_OK;  // GetCurrentPatternAs(Text)
    HRESULT text = S_OK;     // GetText of the document range
    std::wstring document;
    bool vanishes = false;  // the element is gone after GetFocusedElement answered
    bool offers_timeouts = true;
};

// What the client did.
struct Record {
    int live = 0;  // fake objects alive
    int value_reads = 0;
    int text_reads = 0;
    int last_text_limit = 0;
    DWORD connection_timeout = 0;
    DWORD transaction_timeout = 0;
};

Scene scene;
Record record;

struct Fake {
    void *const *vtable;
    ULONG refs = 1;
};

bool same(REFIID a, const IID &b) {
    return IsEqualGUID(a, b) != 0;
}

HRESULT STDMETHODCALLTYPE not_implemented() {
    return E_NOTIMPL;
}

ULONG STDMETHODCALLTYPE add_ref(Fake *self) {
    return ++self->refs;
}

ULONG STDMETHODCALLTYPE release(Fake *self) {
    const ULONG left = --self->refs;
    if (left == 0) {
        --record.live;
        delete self;
    }
    return left;
}

template <std::size_t N>
std::array<void *, N> vtable_with(HRESULT(STDMETHODCALLTYPE *query)(Fake *, REFIID, void **)) {
    std::array<void *, N> slots{};
    slots.fill(reinterpret_cast<void *>(&not_implemented));
    slots[0] = reinterpret_cast<void *>(query);
    slots[1] = reinterpret_cast<void *>(&add_ref);
    slots[2] = reinterpret_cast<void *>(&release);
    return slots;
}

template <class T>
T *make(const void *const *vtable) {
    ++record.live;
    return reinterpret_cast<T *>(new Fake{const_cast<void *const *>(vtable)});
}

HRESULT query_none(Fake *, REFIID, void **out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

// ---- text range: GetText is slot 12 -----------------------------------------------------------------
HRESULT STDMETHODCALLTYPE range_get_text(Fake *, int max_length, BSTR *text) {
    ++record.text_reads;
    record.last_text_limit = max_length;
    *text = nullptr;
    if (FAILED(scene.text)) {
        return scene.text;
    }
    std::wstring out = scene.document;
    if (max_length >= 0 && out.size() > static_cast<std::size_t>(max_length)) {
        out.resize(static_cast<std::size_t>(max_length));  // as UI Automation does: UTF-16 units
    }
    *text = SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
    return S_OK;
}

const auto range_vtable = [] {
    auto v = vtable_with<13>(&query_none);
    v[12] = reinterpret_cast<void *>(&range_get_text);
    return v;
}();

// ---- text pattern: get_DocumentRange is slot 7 ------------------------------------------------------
HRESULT STDMETHODCALLTYPE pattern_document_range(Fake *, void **range) {
    if (scene.vanishes) {
        *range = nullptr;
        return UIA_E_ELEMENTNOTAVAILABLE;
    }
    *range = make<void>(range_vtable.data());
    return S_OK;
}

const auto pattern_vtable = [] {
    auto v = vtable_with<8>(&query_none);
    v[7] = reinterpret_cast<void *>(&pattern_document_range);
    return v;
}();

// ---- element: GetCurrentPropertyValue is slot 10, GetCurrentPatternAs slot 14 -----------------------
HRESULT STDMETHODCALLTYPE element_property(Fake *, int property, VARIANT *out) {
    VariantInit(out);
    if (scene.vanishes) {
        return UIA_E_ELEMENTNOTAVAILABLE;
    }
    if (property == uia::IsPasswordPropertyId) {
        if (FAILED(scene.password)) {
            return scene.password;
        }
        out->vt = VT_BOOL;
        out->boolVal = scene.is_password ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (property == uia::ValueValuePropertyId) {
        ++record.value_reads;
        if (FAILED(scene.value)) {
            return scene.value;
        }
        out->vt = VT_BSTR;
        out->bstrVal = SysAllocStringLen(scene.value_text.data(), static_cast<UINT>(scene.value_text.size()));
        return S_OK;
    }
    return S_OK;  // VT_EMPTY: not supported
}

HRESULT STDMETHODCALLTYPE element_pattern(Fake *, int pattern, REFIID riid, void **out) {
    *out = nullptr;
    if (scene.vanishes) {
        return UIA_E_ELEMENTNOTAVAILABLE;
    }
    if (pattern != uia::TextPatternId || !same(riid, uia::IID_IUIAutomationTextPattern)) {
        return E_INVALIDARG;
    }
    if (FAILED(scene.pattern)) {
        return scene.pattern;
    }
    *out = make<void>(pattern_vtable.data());
    return S_OK;
}

const auto element_vtable = [] {
    auto v = vtable_with<15>(&query_none);
    v[10] = reinterpret_cast<void *>(&element_property);
    v[14] = reinterpret_cast<void *>(&element_pattern);
    return v;
}();

// ---- automation: GetFocusedElement is slot 8; IUIAutomation2's put_ConnectionTimeout 61 and
// put_TransactionTimeout 63 ---------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE automation_query(Fake *self, REFIID riid, void **out) {
    *out = nullptr;
    if (same(riid, IID_IUnknown) || same(riid, uia::IID_IUIAutomation) ||
        (scene.offers_timeouts && same(riid, uia::IID_IUIAutomation2))) {
        add_ref(self);
        *out = self;
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE automation_focused(Fake *, void **element) {
    *element = nullptr;
    if (FAILED(scene.focus)) {
        return scene.focus;
    }
    if (scene.focused) {
        *element = make<void>(element_vtable.data());
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE automation_connection_timeout(Fake *, DWORD ms) {
    record.connection_timeout = ms;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE automation_transaction_timeout(Fake *, DWORD ms) {
    record.transaction_timeout = ms;
    return S_OK;
}

const auto automation_vtable = [] {
    auto v = vtable_with<64>(&automation_query);
    v[8] = reinterpret_cast<void *>(&automation_focused);
    v[61] = reinterpret_cast<void *>(&automation_connection_timeout);
    v[63] = reinterpret_cast<void *>(&automation_transaction_timeout);
    return v;
}();

HRESULT make_fake(uia::IUIAutomation **automation) {
    *automation = make<uia::IUIAutomation>(automation_vtable.data());
    return S_OK;
}

HRESULT make_nothing(uia::IUIAutomation **automation) {
    *automation = nullptr;
    return REGDB_E_CLASSNOTREG;  // what wine answers for the real class
}

// A fresh client over the scene given.
void use(const Scene &s, uia::ClientFactory factory = &make_fake) {
    uia::release();
    scene = s;
    record = Record{};
    uia::set_client_factory(factory);
}

// All fakes released once the client is.
bool all_released() {
    uia::release();
    return record.live == 0;
}

std::string utf8(const std::wstring &text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring repeat(const std::wstring &piece, std::size_t times) {
    std::wstring out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// A window of this thread with a focused edit control of the given style.
struct EditWindow {
    HWND frame = nullptr;
    HWND edit = nullptr;
    bool focused = false;
    explicit EditWindow(DWORD style) {
        frame = CreateWindowExW(0, L"STATIC", L"uia test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 100,
                                nullptr, nullptr, nullptr, nullptr);
        edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | style, 5, 5, 200, 24, frame, nullptr,
                               nullptr, nullptr);
        // Wine may hand the foreground over a little later, after the previous window went away.
        focused = wintest::wait_until(
            [this] {
                SetForegroundWindow(frame);
                SetFocus(edit);
                return GetForegroundWindow() == frame && GetFocus() == edit;
            },
            5000);
    }
    ~EditWindow() { DestroyWindow(frame); }
};

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    constexpr std::size_t limit = 8000;

    wintest::section("Value text, with the waits bounded to a second");
    {
        Scene s;
        s.value_text = L"Explain the borrow checker \x4F60\x597D";
        use(s);
        CHECK(uia::available());
        CHECK_EQ(uia::focused_text(limit), utf8(s.value_text));
        CHECK(uia::focused_is_password() == std::optional<bool>(false));
        CHECK_EQ(record.text_reads, 0);  // the Value answered: the Text pattern is not asked
        CHECK_EQ(record.connection_timeout, DWORD{1000});
        CHECK_EQ(record.transaction_timeout, DWORD{1000});
        CHECK(all_released());
    }

    wintest::section("Text pattern when the Value is empty, cut to 8,000 code points");
    {
        // Plain letters, and characters outside the BMP (two UTF-16 units each) that must not be split.
        const std::wstring emoji = L"\xD83D\xDE00";
        for (const std::wstring &document : {repeat(L"a", 9000), repeat(emoji, 9000), L"short " + emoji}) {
            Scene s;
            s.document = document;
            use(s);
            const std::string text = uia::focused_text(limit);
            const std::size_t units_kept =
                std::min<std::size_t>(document.size(), document[0] == L'a' ? 8000 : 16000);
            CHECK_EQ(text, utf8(document.substr(0, units_kept)));
            CHECK_EQ(record.text_reads, 1);
            CHECK(record.last_text_limit >= 8000 && record.last_text_limit <= 16000);
            CHECK(all_released());
        }
    }

    wintest::section("IsPassword decides alone");
    {
        Scene s;
        s.is_password = true;
        s.value_text = L"hunter2";
        s.document = L"hunter2";
        use(s);
        CHECK(uia::focused_is_password() == std::optional<bool>(true));
        CHECK_EQ(uia::focused_text(limit), std::string());
        CHECK_EQ(record.value_reads + record.text_reads, 0);  // nothing of a password element is read
        CHECK(all_released());

        // Through the desktop: an element that says "password" wins over a plain edit, and one that says
        // "not a password" wins over an edit with the password style (custom controls reuse that bit).
        platform::WinDesktop desktop;
        {
            EditWindow plain(0);
            CHECK(plain.focused);
            use(s);
            CHECK(desktop.focus_is_password());
        }
        {
            EditWindow password_style(ES_PASSWORD);
            CHECK(password_style.focused);
            Scene ordinary;
            use(ordinary);
            CHECK(!desktop.focus_is_password());
            // Without a client the window style is what is left.
            use(ordinary, &make_nothing);
            CHECK(desktop.focus_is_password());
        }
        CHECK(all_released());
    }

    wintest::section("no client, a failing call, no focused element");
    {
        use(Scene{}, &make_nothing);
        CHECK(!uia::available());
        CHECK(!uia::focused_is_password().has_value());
        CHECK_EQ(uia::focused_text(limit), std::string());

        Scene failing;
        failing.focus = E_FAIL;
        use(failing);
        CHECK(uia::available());
        CHECK(!uia::focused_is_password().has_value());
        CHECK_EQ(uia::focused_text(limit), std::string());
        CHECK(all_released());

        Scene nothing_focused;
        nothing_focused.focused = false;
        use(nothing_focused);
        CHECK(!uia::focused_is_password().has_value());
        CHECK_EQ(uia::focused_text(limit), std::string());

        // A client without the timeouts (older systems) still reads.
        Scene old;
        old.offers_timeouts = false;
        old.value_text = L"no timeouts here";
        use(old);
        CHECK_EQ(uia::focused_text(limit), std::string("no timeouts here"));
        CHECK_EQ(record.transaction_timeout, DWORD{0});
        CHECK(all_released());
    }

    wintest::section("timeouts");
    {
        // The flag timing out counts as "not a password" for the password test, so ordinary typing is
        // kept; but no text is read from an element whose flag could not be read.
        Scene flag;
        flag.password = UIA_E_TIMEOUT;
        flag.value_text = L"maybe a password";
        use(flag);
        CHECK(uia::focused_is_password() == std::optional<bool>(false));
        CHECK_EQ(uia::focused_text(limit), std::string());
        CHECK_EQ(record.value_reads + record.text_reads, 0);

        // The Value timing out falls back to the Text pattern; both timing out reads nothing.
        Scene value;
        value.value = UIA_E_TIMEOUT;
        value.document = L"from the document";
        use(value);
        CHECK_EQ(uia::focused_text(limit), std::string("from the document"));
        value.text = UIA_E_TIMEOUT;
        use(value);
        CHECK_EQ(uia::focused_text(limit), std::string());
        value.text = S_OK;
        value.pattern = UIA_E_TIMEOUT;
        use(value);
        CHECK_EQ(uia::focused_text(limit), std::string());
        CHECK(all_released());
    }

    wintest::section("an element that disappears");
    {
        Scene gone;
        gone.vanishes = true;
        gone.value_text = L"stale";
        gone.document = L"stale";
        use(gone);
        CHECK(uia::focused_is_password() == std::optional<bool>(false));
        CHECK_EQ(uia::focused_text(limit), std::string());
        CHECK(all_released());
    }

    uia::set_client_factory(nullptr);
    CoUninitialize();
    return wintest::finish("test_win_uia");
}
