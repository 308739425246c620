#include "platform/linux/atspi_focus.h"

#include "platform/linux/dbus_ask.h"

#include "platform/desktop.h"
#include "platform/utf8.h"

#include <atspi/atspi.h>
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>

namespace platform::atspi {

namespace {

AtspiAccessible *as_accessible(void *p) {
    return static_cast<AtspiAccessible *>(p);
}

void focus_cb(AtspiEvent *event, void *user_data) {
    auto *tracker = static_cast<FocusTracker *>(user_data);
    if (event->detail1 == 1) {
        tracker->on_focus(event->source);
    } else {
        tracker->on_defunct(event->source);
    }
    g_boxed_free(atspi_event_get_type(), event);
}

void text_cb(AtspiEvent *event, void *user_data) {
    std::string removed;
    if (event->detail1 == 0 && g_str_has_suffix(event->type, ":delete") &&
        G_VALUE_HOLDS_STRING(&event->any_data)) {
        const gchar *chars = g_value_get_string(&event->any_data);
        if (chars != nullptr) {
            removed = chars;
        }
    }
    static_cast<FocusTracker *>(user_data)->on_text_changed(event->source, removed);
    g_boxed_free(atspi_event_get_type(), event);
}

// The focused text, cut to the limit in code points (AT-SPI offsets count characters).
std::string read_text(AtspiAccessible *accessible) {
    AtspiText *text = atspi_accessible_get_text_iface(accessible);
    if (text == nullptr) {
        return {};
    }
    std::string out;
    GError *error = nullptr;
    const gint count = atspi_text_get_character_count(text, &error);
    if (error == nullptr && count > 0) {
        gchar *chars = atspi_text_get_text(text, 0, std::min(count, FocusTracker::MAX_CHARS), &error);
        if (chars != nullptr) {
            out = chars;
            g_free(chars);
        }
    }
    if (error != nullptr) {
        g_error_free(error);
    }
    g_object_unref(text);
    return out;
}

}  // namespace

bool enable_accessibility_bus() {
    DBusMessage *call = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus",
                                                     "org.freedesktop.DBus.Properties", "Set");
    if (call == nullptr) {
        return false;
    }
    const char *iface = "org.a11y.Status";
    const char *name = "IsEnabled";
    dbus_bool_t on = TRUE;
    DBusMessageIter args;
    DBusMessageIter variant;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &iface);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &name);
    dbus_message_iter_open_container(&args, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
    dbus_message_iter_close_container(&args, &variant);
    DBusMessage *reply = dbus_ask::ask({}, call, 2000, dbus_ask::Start::service);
    if (reply == nullptr) {
        return false;
    }
    dbus_message_unref(reply);
    return true;
}

FocusTracker::~FocusTracker() {
    stop();
}

bool FocusTracker::start() {
    if (running_.load()) {
        return true;
    }
    if (!process_prepared() || !enable_accessibility_bus()) {
        return false;
    }
    running_ = true;
    ready_ = false;
    stopping_ = false;
    {
        std::lock_guard lock(ended_mutex_);
        ended_ = false;
    }
    thread_ = std::thread([self = shared_from_this()] {
        self->run();
        {
            std::lock_guard lock(self->ended_mutex_);
            self->ended_ = true;
        }
        self->ended_cv_.notify_all();
    });
    // Wait until the listeners are registered (or the thread gave up).
    for (int i = 0; i < 400 && !ready_.load() && running_.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return running_.load();
}

void FocusTracker::run() {
    // libatspi attaches each application's private bus to GLib's default context, whatever context it
    // was given, and frees it here when the application goes: this thread must be the only one that
    // runs that context (platform::prepare_process keeps Qt's loop off it).
    GMainContext *context = g_main_context_default();
    if (!g_main_context_acquire(context)) {
        running_ = false;
        return;
    }
    if (atspi_init() > 1) {  // 0: initialised now, 1: already initialised
        g_main_context_release(context);
        running_ = false;
        return;
    }
    atspi_set_main_context(context);
    atspi_set_timeout(CALL_TIMEOUT_MS, -1);
    AtspiEventListener *focus = atspi_event_listener_new(focus_cb, this, nullptr);
    AtspiEventListener *text = atspi_event_listener_new(text_cb, this, nullptr);
    atspi_event_listener_register(focus, "object:state-changed:focused", nullptr);
    atspi_event_listener_register(text, "object:text-changed", nullptr);
    GMainLoop *loop = g_main_loop_new(context, FALSE);
    loop_ = loop;
    ready_ = true;
    if (running_.load()) {
        g_main_loop_run(loop);
    }
    atspi_event_listener_deregister(focus, "object:state-changed:focused", nullptr);
    atspi_event_listener_deregister(text, "object:text-changed", nullptr);
    g_object_unref(focus);
    g_object_unref(text);
    if (current_ != nullptr) {
        g_object_unref(as_accessible(current_));
        current_ = nullptr;
    }
    loop_ = nullptr;
    g_main_loop_unref(loop);
    g_main_context_release(context);
}

void FocusTracker::stop(std::chrono::milliseconds wait) {
    if (!thread_.joinable()) {
        return;
    }
    if (std::this_thread::get_id() == thread_.get_id()) {
        thread_.detach();  // the thread's own last reference went: it is ending anyway
        return;
    }
    stopping_ = true;
    running_ = false;
    if (loop_ != nullptr) {
        GMainLoop *loop = static_cast<GMainLoop *>(loop_);
        g_main_context_invoke(
            g_main_loop_get_context(loop),
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop *>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
    }
    std::unique_lock lock(ended_mutex_);
    if (ended_cv_.wait_for(lock, wait, [this] { return ended_; })) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();  // stuck in a call; it holds the tracker until the call returns
    }
}

FocusedControl FocusTracker::focused() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::string FocusTracker::take_text(int pid) {
    std::lock_guard lock(mutex_);
    if (state_.password || (pid > 0 && state_.pid != pid)) {
        return {};
    }
    if (!cleared_text_.empty()) {
        served_text_ = std::move(cleared_text_);
        cleared_text_.clear();
    } else {
        served_text_ = state_.text;
    }
    return served_text_;
}

void FocusTracker::on_focus(void *accessible) {
    AtspiAccessible *acc = as_accessible(accessible);
    if (current_ != nullptr) {
        g_object_unref(as_accessible(current_));
    }
    current_ = g_object_ref(acc);
    FocusedControl next;
    next.known = true;
    const AtspiRole role = atspi_accessible_get_role(acc, nullptr);
    gchar *role_name = atspi_accessible_get_role_name(acc, nullptr);
    if (role_name != nullptr) {
        next.role = role_name;
        g_free(role_name);
    }
    if (stopping_.load()) {
        return;  // on the way out: no more calls to the application
    }
    AtspiStateSet *states = atspi_accessible_get_state_set(acc);
    next.editable = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    if (states != nullptr) {
        g_object_unref(states);
    }
    next.password = role == ATSPI_ROLE_PASSWORD_TEXT;
    next.pid = static_cast<int>(atspi_accessible_get_process_id(acc, nullptr));
    if (!next.password && !stopping_.load()) {
        next.text = read_text(acc);
    }
    focus_events_.fetch_add(1);
    std::lock_guard lock(mutex_);
    state_ = std::move(next);
    cleared_text_.clear();
}

void FocusTracker::on_text_changed(void *accessible, const std::string &removed_at_start) {
    if (accessible != current_) {
        // A control that changes while it has the focus, though we never saw it take the focus: a field
        // focused before we started, or in a new window that came up with its focus set. Follow it now.
        AtspiStateSet *states = atspi_accessible_get_state_set(as_accessible(accessible));
        const bool focused = states != nullptr && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
        if (states != nullptr) {
            g_object_unref(states);
        }
        if (!focused) {
            return;
        }
        on_focus(accessible);
        return;  // on_focus read the text as it is now
    }
    std::string text;
    {
        std::lock_guard lock(mutex_);
        if (state_.password) {
            return;
        }
    }
    text = read_text(as_accessible(accessible));
    std::lock_guard lock(mutex_);
    if (text.empty()) {
        // Emptied. The deletion's own text is whole even when our last read lagged behind the typing.
        std::string before = removed_at_start.empty() ? state_.text : utf8::left(removed_at_start, MAX_CHARS);
        if (!before.empty() && before != served_text_) {
            cleared_text_ = std::move(before);
        }
    }
    state_.text = std::move(text);
}

void FocusTracker::on_defunct(void *accessible) {
    // Focus left the control we follow, and no other control has said it took it (yet).
    if (accessible != current_) {
        return;
    }
    g_object_unref(as_accessible(current_));
    current_ = nullptr;
    std::lock_guard lock(mutex_);
    state_ = FocusedControl{};
    state_.known = true;
    cleared_text_.clear();
}

}  // namespace platform::atspi
