"""What the language checks know about a language and a character, from the Unicode and
CLDR data that Debian ships: the script of each character (Unicode's Scripts.txt, package
unicode-data), and per language its writing system, its letters and its plural categories
(CLDR through ICU's C interface, package libicu-dev). Nothing here is a hand-made table of
languages."""
import ctypes
import ctypes.util
import bisect
import functools
import os
import re

SCRIPTS_TXT = os.environ.get("ZARN_SCRIPTS_TXT", "/usr/share/unicode/Scripts.txt")


class MissingData(RuntimeError):
    pass


@functools.lru_cache(maxsize=None)
def _script_ranges():
    if not os.path.exists(SCRIPTS_TXT):
        raise MissingData(f"{SCRIPTS_TXT} is missing (Debian package unicode-data; scripts/setup installs it)")
    starts, ends, names = [], [], []
    line_re = re.compile(r"^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*(\w+)")
    rows = []
    with open(SCRIPTS_TXT, encoding="utf-8") as f:
        for line in f:
            m = line_re.match(line)
            if m:
                lo = int(m.group(1), 16)
                hi = int(m.group(2), 16) if m.group(2) else lo
                rows.append((lo, hi, m.group(3)))
    rows.sort()
    for lo, hi, name in rows:
        starts.append(lo)
        ends.append(hi)
        names.append(name)
    return starts, ends, names


@functools.lru_cache(maxsize=100000)
def script_of(char):
    """The Unicode script property of one character ("Latin", "Cyrillic", "Common", ...)."""
    starts, ends, names = _script_ranges()
    c = ord(char)
    i = bisect.bisect_right(starts, c) - 1
    if i >= 0 and c <= ends[i]:
        return names[i]
    return "Unknown"


class _Icu:
    """The few ICU C functions the checks need. ICU's C symbols carry the library's major
    version as a suffix (uplrules_open_72); it is read from the library's file name."""

    def __init__(self):
        name = ctypes.util.find_library("icui18n")
        uc_name = ctypes.util.find_library("icuuc")
        if not name or not uc_name:
            raise MissingData("ICU is missing (Debian package libicu-dev; scripts/setup installs it)")
        m = re.search(r"\.so\.(\d+)", name)
        self.suffix = "_" + m.group(1) if m else ""
        self.i18n = ctypes.CDLL(name)
        self.uc = ctypes.CDLL(uc_name)

    def fn(self, lib, name, restype, *argtypes):
        f = getattr(lib, name + self.suffix, None) or getattr(lib, name)
        f.restype = restype
        f.argtypes = list(argtypes)
        return f


@functools.lru_cache(maxsize=None)
def _icu():
    return _Icu()


def _status():
    return ctypes.c_int(0)


def _check(status, what):
    if status.value > 0:
        raise MissingData(f"ICU: {what} failed ({status.value})")


def icu_locale(code):
    return code.replace("-", "_")


@functools.lru_cache(maxsize=None)
def plural_categories(code):
    """The plural categories the language's CLDR rules use, in CLDR order
    (zero, one, two, few, many, other)."""
    icu = _icu()
    p = ctypes.c_void_p
    open_rules = icu.fn(icu.i18n, "uplrules_open", p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int))
    keywords = icu.fn(icu.i18n, "uplrules_getKeywords", p, p, ctypes.POINTER(ctypes.c_int))
    close_rules = icu.fn(icu.i18n, "uplrules_close", None, p)
    enum_next = icu.fn(icu.uc, "uenum_next", ctypes.c_char_p, p, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int))
    enum_close = icu.fn(icu.uc, "uenum_close", None, p)
    status = _status()
    rules = open_rules(icu_locale(code).encode(), ctypes.byref(status))
    _check(status, "uplrules_open " + code)
    try:
        status = _status()
        en = keywords(rules, ctypes.byref(status))
        _check(status, "uplrules_getKeywords " + code)
        found = set()
        length = ctypes.c_int(0)
        while True:
            status = _status()
            word = enum_next(en, ctypes.byref(length), ctypes.byref(status))
            _check(status, "uenum_next")
            if word is None:
                break
            found.add(word.decode())
        enum_close(en)
    finally:
        close_rules(rules)
    order = ["zero", "one", "two", "few", "many", "other"]
    return [c for c in order if c in found]


@functools.lru_cache(maxsize=None)
def plural_category(code, number):
    """The category the language's rules give an integer count."""
    icu = _icu()
    p = ctypes.c_void_p
    open_rules = icu.fn(icu.i18n, "uplrules_open", p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int))
    select = icu.fn(icu.i18n, "uplrules_select", ctypes.c_int, p, ctypes.c_double, ctypes.c_void_p, ctypes.c_int,
                    ctypes.POINTER(ctypes.c_int))
    close_rules = icu.fn(icu.i18n, "uplrules_close", None, p)
    status = _status()
    rules = open_rules(icu_locale(code).encode(), ctypes.byref(status))
    _check(status, "uplrules_open " + code)
    try:
        buf = (ctypes.c_uint16 * 32)()
        status = _status()
        n = select(rules, float(number), buf, 32, ctypes.byref(status))
        _check(status, "uplrules_select")
        return "".join(chr(buf[i]) for i in range(n))
    finally:
        close_rules(rules)


@functools.lru_cache(maxsize=None)
def language_scripts(code):
    """The scripts the language is written in, by their Unicode names (ja: Han, Hiragana,
    Katakana), as ICU's locale data gives them."""
    icu = _icu()
    get_code = icu.fn(icu.uc, "uscript_getCode", ctypes.c_int, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_int,
                      ctypes.POINTER(ctypes.c_int))
    get_name = icu.fn(icu.uc, "uscript_getName", ctypes.c_char_p, ctypes.c_int)
    likely = icu.fn(icu.uc, "uloc_addLikelySubtags", ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                    ctypes.POINTER(ctypes.c_int))
    status = _status()
    buf = ctypes.create_string_buffer(157)
    likely(icu_locale(code).encode(), buf, 157, ctypes.byref(status))
    _check(status, "uloc_addLikelySubtags " + code)
    codes = (ctypes.c_int * 8)()
    status = _status()
    n = get_code(buf.value, codes, 8, ctypes.byref(status))
    _check(status, "uscript_getCode " + code)
    names = {get_name(codes[i]).decode() for i in range(n)}
    if not names:
        raise MissingData(f"ICU knows no script for {code}")
    return frozenset(names)


@functools.lru_cache(maxsize=None)
def _exemplars(code):
    icu = _icu()
    p = ctypes.c_void_p
    open_data = icu.fn(icu.i18n, "ulocdata_open", p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int))
    close_data = icu.fn(icu.i18n, "ulocdata_close", None, p)
    get_set = icu.fn(icu.i18n, "ulocdata_getExemplarSet", p, p, p, ctypes.c_uint32, ctypes.c_int, ctypes.POINTER(ctypes.c_int))
    contains = icu.fn(icu.uc, "uset_contains", ctypes.c_int8, p, ctypes.c_int32)
    close_set = icu.fn(icu.uc, "uset_close", None, p)
    status = _status()
    data = open_data(icu_locale(code).encode(), ctypes.byref(status))
    _check(status, "ulocdata_open " + code)
    sets = []
    try:
        for kind in (0, 1):  # the standard letters and the auxiliary ones (loan words)
            status = _status()
            s = get_set(data, None, 0, kind, ctypes.byref(status))
            if status.value <= 0 and s:
                sets.append(s)
    finally:
        close_data(data)
    return contains, close_set, sets


@functools.lru_cache(maxsize=200000)
def is_letter_of(code, char):
    """Whether the language writes this letter (its CLDR standard or auxiliary letters),
    case aside."""
    contains, _, sets = _exemplars(code)
    for c in {char, char.lower()}:
        if any(contains(s, ord(c)) for s in sets):
            return True
    return False


PROPLIST_TXT = os.path.join(os.path.dirname(SCRIPTS_TXT), "PropList.txt")


@functools.lru_cache(maxsize=None)
def _property(name):
    if not os.path.exists(PROPLIST_TXT):
        raise MissingData(f"{PROPLIST_TXT} is missing (Debian package unicode-data; scripts/setup installs it)")
    found = set()
    line_re = re.compile(r"^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*(\w+)")
    with open(PROPLIST_TXT, encoding="utf-8") as f:
        for line in f:
            m = line_re.match(line)
            if m and m.group(3) == name:
                lo = int(m.group(1), 16)
                hi = int(m.group(2), 16) if m.group(2) else lo
                found.update(range(lo, hi + 1))
    return frozenset(found)


def ends_a_sentence(char):
    """Whether the character closes a sentence in its script (Unicode Sentence_Terminal:
    . ! ? 。 । ። ။ ។ ؟ ۔ ...)."""
    c = ord(char)
    if c in _property("Sentence_Terminal") or char == "\u2026":
        return True
    # Khmer's khan and Thai's angkhankhu are only Terminal_Punctuation; the comma and
    # colon of the common script are too, and end no sentence.
    return c in _property("Terminal_Punctuation") and script_of(char) != "Common"


@functools.lru_cache(maxsize=None)
def letters_of(code):
    """Every code point of the language's CLDR standard and auxiliary letters (those inside
    a letter sequence such as Swahili "ch" too), lower case."""
    icu = _icu()
    p = ctypes.c_void_p
    get_count = icu.fn(icu.uc, "uset_getItemCount", ctypes.c_int32, p)
    get_item = icu.fn(icu.uc, "uset_getItem", ctypes.c_int32, p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int32),
                      ctypes.POINTER(ctypes.c_int32), ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(ctypes.c_int))
    _, _, sets = _exemplars(code)
    out = set()
    for s in sets:
        for i in range(get_count(s)):
            start, end = ctypes.c_int32(0), ctypes.c_int32(0)
            buf = (ctypes.c_uint16 * 64)()
            status = _status()
            n = get_item(s, i, ctypes.byref(start), ctypes.byref(end), buf, 64, ctypes.byref(status))
            if status.value > 0:
                continue
            if n == 0:
                out.update(chr(c) for c in range(start.value, end.value + 1))
            else:
                raw = bytes(buf)[: 2 * n].decode("utf-16-le", "replace")
                out.update(raw)
    return frozenset(c.lower() for c in out if len(c.lower()) == 1) | frozenset(out)
