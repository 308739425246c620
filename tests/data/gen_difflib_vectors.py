#!/usr/bin/env python3
"""Writes dedupe_vectors.json: reference values for the dedupe measures and decisions.

The sequence ratio is Python's own difflib.SequenceMatcher (None junk function, autojunk on for the
similarity ratio, off for the absorb cover); the other measures and the decision are written out below
in the plainest form, so the C++ fast paths can be checked against them value for value.
Run: python3 tests/data/gen_difflib_vectors.py  (deterministic; rewrites the JSON beside this file)
"""
import difflib
import hashlib
import json
import os
import random
import re
from datetime import datetime, timedelta

# ---------------------------------------------------------------- reference measures
WS = re.compile(r"\s+")
BAND_HI = 1.35
BAND_LO = 1 / 1.35


def normalize(text):
    if not text:
        return ""
    return WS.sub(" ", text).strip()


def norm_hash(text):
    return hashlib.sha256(normalize(text).encode("utf-8")).hexdigest()[:16]


def grams(text, n=2):
    if len(text) <= n:
        return {text}
    return {text[i:i + n] for i in range(len(text) - n + 1)}


def jaccard(a, b):
    if not a or not b:
        return 0.0
    inter = len(a & b)
    if inter == 0:
        return 0.0
    return inter / len(a | b)


def len_ok(a, b):
    if a == 0 or b == 0:
        return False
    r = a / b
    return BAND_LO <= r <= BAND_HI


def ratio(a, b, autojunk=True):
    return difflib.SequenceMatcher(None, a, b, autojunk=autojunk).ratio()


def similarity(a, b):
    if a == b:
        return 1.0
    if not a or not b:
        return 0.0
    if not len_ok(len(a), len(b)):
        return 0.0
    if max(len(a), len(b)) <= 200:
        return ratio(a, b)
    if jaccard(grams(a), grams(b)) < 0.25:
        return 0.0
    return ratio(a, b)


def absorb_cover(s, l):
    if not s or not l or len(l) <= len(s):
        return 0.0
    sm = difflib.SequenceMatcher(None, s, l, autojunk=False)
    return sum(m.size for m in sm.get_matching_blocks()) / len(s)


def prefix_cover(s, l):
    if not s or not l:
        return 0.0
    k = 0
    for x, y in zip(s, l):
        if x != y:
            break
        k += 1
    return k / len(s)


def parse_ts(ts):
    if not ts:
        return 0
    try:
        return int(datetime.strptime(str(ts)[:19].replace("T", " "), "%Y-%m-%d %H:%M:%S").timestamp())
    except ValueError:
        return 0


def within(a, b, window):
    if not window:
        return True
    ta, tb = parse_ts(a), parse_ts(b)
    if ta == 0 or tb == 0:
        return True
    return abs(ta - tb) <= window * 60


def absorb_search(new, recs, new_ts, window):
    n = len(new)
    best, best_cover = None, 0.0
    for r in recs:
        old = normalize(r["content"])
        m = len(old)
        if not old or m < 12:
            continue
        if not within(new_ts, r.get("created_at"), window):
            continue
        if n > m:
            if n / m < 1.25 or n / m > 12.0:
                continue
            cover = prefix_cover(old, new)
            if cover < 0.8:
                if jaccard(grams(old), grams(new)) < 0.3:
                    continue
                cover = absorb_cover(old, new)
            if cover >= 0.8 and cover > best_cover:
                best, best_cover = r, cover
        elif n >= 12 and m > n:
            if m / n < 1.25 or m / n > 12.0:
                continue
            cover = prefix_cover(new, old)
            if cover < 0.8:
                if jaccard(grams(new), grams(old)) < 0.3:
                    continue
                cover = absorb_cover(new, old)
            if cover >= 0.8:
                return ("skip_contained", r["id"])
    if best is not None:
        return ("upgrade_absorb", best["id"])
    return None


def decide(rules, new_text, recs, max_candidates=200, new_ts=None):
    if not (rules.get("exact") or rules.get("containment") or rules.get("similar")):
        return ("add", None)
    new = normalize(new_text)
    if not new:
        return ("add", None)
    if rules.get("exact"):
        h = norm_hash(new)
        for r in recs:
            if r.get("norm_hash") == h or normalize(r["content"]) == new:
                return ("skip_exact", r["id"])
    window = rules["window_min"] if "window_min" in rules else 30
    if rules.get("containment"):
        for r in recs:
            old = normalize(r["content"])
            if not old or len(old) < 8:
                continue
            if old in new and within(new_ts, r.get("created_at"), window):
                return ("upgrade", r["id"])
            if new in old:
                return ("skip_contained", r["id"])
    if rules.get("absorb", True):
        got = absorb_search(new, recs, new_ts, window)
        if got:
            return got
    if rules.get("similar"):
        threshold = rules.get("threshold", 0.92)
        cands = [r for r in recs if len_ok(len(normalize(r["content"])), len(new))][:max_candidates]
        best, best_ratio = None, -1.0
        for r in cands:
            s = similarity(normalize(r["content"]), new)
            if s > best_ratio:
                best, best_ratio = r, s
        if best is not None and best_ratio >= threshold:
            longest = max(len(normalize(r["content"])) for r in recs if r["id"] == best["id"])
            return ("upgrade", best["id"]) if len(new) > longest else ("skip_similar", best["id"])
    return ("add", None)


# ---------------------------------------------------------------- text material
rng = random.Random(20261216)
HAN_COMMON = "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞"
HAN_RARE = "𠀀𠀁𠀂𠀃𠀄𠀅𠀆𠀇"
EMOJI = "😀😂🚀🎉👍🔥✨💡"
EN_WORDS = ("please write a function that returns the sum of two numbers in python and explain "
            "each step with comments make it fast test edge cases refactor this code into smaller "
            "classes use the api call retry on error summarize the article below translate to "
            "english chinese table json output format markdown list").split()
PUNCT = "，。！？、：；（）“”,.!?:;()-_/"


def rand_text(n, kind="mix"):
    out = []
    while len(out) < n:
        r = rng.random()
        if kind == "han" or (kind == "mix" and r < 0.45):
            out.extend(rng.choice(HAN_COMMON) for _ in range(rng.randint(1, 6)))
        elif kind == "en" or (kind == "mix" and r < 0.85):
            out.extend(rng.choice(EN_WORDS) + " ")
        elif r < 0.93:
            out.append(rng.choice(PUNCT))
        elif r < 0.97:
            out.append(rng.choice(EMOJI))
        else:
            out.append(rng.choice(HAN_RARE))
    return "".join(out[:n])


def mutate(t, edits):
    t = list(t)
    for _ in range(edits):
        op = rng.random()
        pos = rng.randint(0, len(t))
        ch = rng.choice(HAN_COMMON + "abcxyz " + EMOJI)
        if op < 0.4 and pos < len(t):
            t[pos] = ch
        elif op < 0.7:
            t.insert(pos, ch)
        elif t:
            del t[min(pos, len(t) - 1)]
    return "".join(t)


def popular_text(n):
    # Over 200 characters with a few characters far above the popular bound.
    base = list(rand_text(n))
    for i in range(0, n, rng.choice([3, 4, 5])):
        base[i] = rng.choice(" 的a")
    return "".join(base)


# ---------------------------------------------------------------- pairs
pairs = []


def add_pair(a, b, tag):
    pairs.append({"tag": tag, "a": a, "b": b})


for a, b in [("abcd", "bcde"), ("", ""), ("", "abc"), ("abc", ""), ("same text", "same text"),
             ("a" * 10, "a" * 14), ("a" * 20, "a" * 27), ("a" * 27, "a" * 20),
             ("ab", "ba"), (" abcd", "abcd abcd"), ("abxcd", "abcd"), ("😀😀x", "😀x😀"),
             ("abab" * 60, "baba" * 60), ("的" * 250, "的" * 251)]:
    add_pair(a, b, "fixed")

for _ in range(60):  # near-duplicates of every size
    n = rng.choice([5, 20, 60, 150, 199, 200, 201, 260, 400, 600])
    a = rand_text(n)
    add_pair(a, mutate(a, rng.randint(1, max(1, n // 15))), "near")
for _ in range(30):  # unrelated texts
    n = rng.choice([30, 120, 250, 500])
    add_pair(rand_text(n), rand_text(int(n * rng.uniform(0.75, 1.3))), "unrelated")
for _ in range(30):  # popular characters above 200
    n = rng.choice([200, 220, 350, 700])
    a = popular_text(n)
    add_pair(a, mutate(a, rng.randint(1, 20)), "popular")
    add_pair(mutate(a, 5), popular_text(n), "popular-unrelated")
for _ in range(40):  # fragment and its continuation, with and without an early typo
    full = rand_text(rng.randint(40, 500))
    cut = rng.randint(12, len(full) - 5)
    frag = full[:cut]
    if rng.random() < 0.6:
        frag = mutate(frag[:cut // 3], 1) + frag[cut // 3:]
    add_pair(frag, full, "fragment")
for kind in ["han", "en", "mix"]:  # band edges and CJK / outside-BMP only texts
    for la, lb in [(100, 135), (135, 100), (100, 136), (100, 74), (100, 75), (201, 240)]:
        a = rand_text(la, kind)
        add_pair(a, mutate(a, 3)[:lb] + rand_text(max(0, lb - la), kind), "band-" + kind)
for _ in range(10):
    a = "".join(rng.choice(EMOJI + HAN_RARE) for _ in range(rng.randint(10, 300)))
    add_pair(a, mutate(a, 4), "astral")
for _ in range(6):  # long texts
    a = rand_text(2000)
    add_pair(a, mutate(a, rng.randint(5, 60)), "long-near")
add_pair(rand_text(2000, "han"), rand_text(2000, "han"), "long-unrelated")
add_pair(popular_text(2000), popular_text(2000), "long-popular")

for p in pairs:
    a, b = p["a"], p["b"]
    p["similarity"] = similarity(a, b)
    p["ratio"] = ratio(a, b)
    p["ratio_plain"] = ratio(a, b, autojunk=False)
    p["absorb_cover"] = absorb_cover(a, b)
    p["prefix_cover"] = prefix_cover(a, b)
    p["jaccard"] = jaccard(grams(a), grams(b))

# ---------------------------------------------------------------- normalisation
spaces = "".join(chr(c) for c in range(0x110000) if chr(c).isspace())
assert spaces == ("\t\n\x0b\x0c\r\x1c\x1d\x1e\x1f \x85\xa0\u1680" + "".join(chr(c) for c in range(0x2000, 0x200B))
                  + "\u2028\u2029\u202f\u205f\u3000"), repr(spaces)
norm_texts = ["", " ", "a", " a  b ", "a\r\nb", "a\tb\n", "A b", "a B", "全角\u3000空格", "\u200bzero\u200bwidth\u200b",
              "x" + spaces + "y", spaces, "\x00nul\x00 x", "😀  𠀀\n", "行1\n\n行2  ", "\u00a0lead and trail\u2029"]
norm_texts += [mutate(rand_text(rng.randint(5, 80)), 3).replace(" ", rng.choice(spaces)) for _ in range(20)]
norms = [{"text": t, "normalized": normalize(t), "norm_hash": norm_hash(t)} for t in norm_texts]

# ---------------------------------------------------------------- decisions
BASE = datetime(2025, 3, 7, 9, 0, 0)


def ts(minutes):
    d = BASE + timedelta(minutes=minutes)
    return d.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % rng.randint(0, 999)


RULESETS = [
    {"exact": True, "containment": True, "absorb": True, "similar": False, "threshold": 0.92, "cross_source": False},
    {"exact": True, "containment": True, "absorb": True, "similar": True, "threshold": 0.9, "cross_source": False},
    {"exact": False, "containment": False, "similar": True, "threshold": 0.8},
    {"exact": True, "containment": True, "absorb": False, "similar": False},
    {"exact": True, "containment": True, "absorb": True, "similar": False, "threshold": 1.0, "window_min": None},
    {"exact": False, "containment": True, "similar": True, "threshold": 0.85, "window_min": 120},
]


def variant(base):
    r = rng.random()
    if r < 0.2:
        return mutate(base, rng.randint(1, 4))
    if r < 0.4:
        return base[:rng.randint(5, max(6, len(base)))]
    if r < 0.55:
        return base + rand_text(rng.randint(3, len(base) * 2))
    if r < 0.7:
        return mutate(base[: max(12, len(base) // 2)], 1) + base[max(12, len(base) // 2):] + rand_text(rng.randint(0, 30))
    if r < 0.8:
        return base.replace(" ", "  ") + "\n"
    if r < 0.9:
        return rand_text(len(base))
    return base[rng.randint(0, len(base) // 3):]


decisions = []
for k in range(150):
    base = rand_text(rng.randint(6, 260))
    recs = []
    for i in range(rng.randint(1, 9)):
        rec = {"id": 100 + i, "content": variant(base), "created_at": ts(-rng.choice([0, 5, 29, 30, 31, 90, 600]))}
        if rng.random() < 0.1:
            rec["created_at"] = ""
        if rng.random() < 0.5:
            rec["norm_hash"] = norm_hash(rec["content"])
        if rng.random() < 0.05:
            rec["id"] = 100
        recs.append(rec)
    new_text = variant(base) if rng.random() < 0.8 else base
    rules = RULESETS[k % len(RULESETS)]
    new_ts = "" if rng.random() < 0.05 else ts(0)
    max_c = rng.choice([200, 200, 200, 3])
    out, target = decide(rules, new_text, recs, max_c, new_ts)
    decisions.append({"rules": rules, "new_text": new_text, "new_ts": new_ts, "max_candidates": max_c,
                      "existing": recs, "outcome": out, "target": target})

outcomes = sorted({d["outcome"] for d in decisions})
assert outcomes == ["add", "skip_contained", "skip_exact", "skip_similar", "upgrade", "upgrade_absorb"], outcomes

path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dedupe_vectors.json")
with open(path, "w", encoding="utf-8") as f:
    json.dump({"pairs": pairs, "normalize": norms, "decisions": decisions}, f, ensure_ascii=False, indent=0)
    f.write("\n")
print("wrote", path, len(pairs), "pairs,", len(norms), "texts,", len(decisions), "decisions")
