"""Checks of a translation's meaning that keep its form: numbers, negations, the order of
placeholders that stand together, spacing, dropped sentences, English or Turkish program
words left inside, the words of the key terms, and the words of each plural form.

What a language needs is in assets/l10n/meaning/<code>.json:
  "negations"     words that negate ("nicht", "kein*"; "*" for any letters) or, after
                  "=", a piece of text that negates wherever it stands (ja "=ません");
  "number-words"  {"2": ["zwei", ...]}: the words the language writes for a number;
  "own-words"     words of the language that are spelt like an English or Turkish
                  program word (Danish "send", Polish "kasa");
  "terms"         {"vault": {"not": ["caja fuerte"], "use": "bóveda"}}: a word the
                  language does not use for a key term of the program;
  "count-words"   {"one": [...], "many": [...]}: words only one plural form writes
                  (ru "транзакция" is one, "транзакций" many);
  "apart"         pairs of plural categories whose forms the language writes apart;
  "allow"         {"<rule>": {"<key>": "why"}}: a text the rule does not refuse.
"""
import fnmatch
import json
import os
import re
import unicodedata

import l10n_rules

PLACEHOLDER = re.compile(r"\{(\d+)\}")
# Negation in an English text; a code such as FEE_AUTHORITY=NONE is no word.
ENGLISH_NEGATION = re.compile(r"(?<![\w=])(not|never|cannot|nothing|nobody|none|no|neither|nor)(?![\w=])|n't(?!\w)",
                              re.IGNORECASE)
# The key terms, as English writes them.
TERMS = {
    "vault": r"vaults?",
    "wallet": r"wallets?",
    "sign in": r"sign(?:s|ed|ing)?[ -]in",
    "balance": r"balances?",
    "recovery phrase": r"recovery phrases?",
    "backup": r"back[ -]?ups?",
    "send": r"send(?:s|ing)?|sent",
    "fee": r"fees?",
}
# Program words that are English or Turkish only: left inside another language's text,
# they are an untranslated piece.
ENGLISH_WORDS = {
    "not", "never", "cannot", "the", "your", "and", "with", "wallet", "vault", "balance", "password",
    "recovery", "phrase", "withdrawal", "deposit", "approve", "please", "failed", "account", "sign",
    "fee", "fees", "send", "backup", "address", "amount", "transaction",
}
TURKISH_WORDS = {
    "kasa", "kasası", "cüzdan", "cüzdanı", "bakiye", "şifre", "parola", "yedek", "ücret", "ücreti", "hesap",
    "işlem", "değil", "onay", "anahtar", "kurtarma", "ifadesi", "giriş", "için", "veya", "lütfen", "gönder",
}
# Scripts written without spaces between words: a negation there is a piece of text.
SENTENCE_END = re.compile(r"[。！？]|[.!?।॥։።؟۔။។](?=\s|$)")


def load_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def words(text):
    """The text's letter runs, case folded ("n'est" gives "n" and "est")."""
    out, current = [], ""
    for c in PLACEHOLDER.sub(" ", text):
        if unicodedata.category(c)[0] in "LM":
            current += c
        elif current:
            out.append(current.casefold())
            current = ""
    if current:
        out.append(current.casefold())
    return out


def digit_runs(text):
    """The digit runs of a text in any script's digits ("٢٤" and "24" are both "24");
    placeholders are no numbers."""
    plain = "".join(str(unicodedata.digit(c)) if unicodedata.category(c) == "Nd" else c
                    for c in PLACEHOLDER.sub(" ", text))
    return re.findall(r"[0-9]+", plain)


class Patterns:
    """Words ("kein*") and pieces of text ("=ません")."""

    def __init__(self, entries):
        self.pieces = [e[1:].casefold() for e in entries if e.startswith("=")]
        globs = [e.casefold() for e in entries if not e.startswith("=")]
        self.words = re.compile("|".join(fnmatch.translate(g) for g in globs)) if globs else None

    def count(self, text):
        low = text.casefold()
        n = sum(low.count(p) for p in self.pieces)
        if self.words:
            n += sum(1 for w in words(text) if self.words.match(w))
        return n


class Meaning:
    def __init__(self, l10n, code):
        path = os.path.join(l10n, "meaning", code + ".json")
        data = load_json(path) if os.path.exists(path) else {}
        self.code = code
        self.path = os.path.relpath(path, os.path.dirname(l10n))
        self.negations = Patterns(data.get("negations", [])) if data.get("negations") else None
        self.number_words = {n: [w.casefold() for w in ws] for n, ws in data.get("number-words", {}).items()}
        self.own_words = {w.casefold() for w in data.get("own-words", [])}
        self.terms = data.get("terms", {})
        self.count_words = {c: {w.casefold() for w in ws} for c, ws in data.get("count-words", {}).items()}
        self.apart = [tuple(p) for p in data.get("apart", [])]
        self.allow = data.get("allow", {})
        self.no_spaces = False

    def allowed(self, rule, key):
        return key in self.allow.get(rule, {})


def check_numbers(meaning, english_text, text):
    have = digit_runs(text)
    missing = []
    folded = text.casefold()
    for run in digit_runs(english_text):
        if run in have:
            have.remove(run)
            continue
        spoken = meaning.number_words.get(str(int(run)), [])
        if not any(w in folded for w in spoken):
            missing.append(run)
    return missing


def check_negation(meaning, english_text, text):
    """Whether the English negates and the translation has none of the language's
    negation words."""
    if meaning.negations is None or not ENGLISH_NEGATION.search(english_text):
        return False
    return meaning.negations.count(text) == 0


def adjacent_pairs(text):
    """Placeholders that stand together with nothing but blanks or signs between them
    ("{0} {1}", "{0}/{1}"): an amount and its coin, an order and its pair."""
    out = []
    for m in re.finditer(r"\{(\d+)\}(?=([ \u00a0\u202f/]{1,2})\{(\d+)\})", text):
        out.append((m.group(1), m.group(3)))
    return out


def check_order(english_text, text):
    """Pairs of placeholders that English keeps together in one order ("{0} {1}") and the
    translation keeps together the other way round ("{1} {0}")."""
    theirs = set(adjacent_pairs(text))
    turned = []
    for a, b in dict.fromkeys(adjacent_pairs(english_text)):
        if (b, a) in theirs and (a, b) not in theirs:
            turned.append(f"{{{a}}} {{{b}}}")
    return turned


def check_spacing(english_text, text):
    problems = []
    if text != text.lstrip(" \u00a0\u202f\t") and english_text == english_text.lstrip():
        problems.append("a leading space")
    if text != text.rstrip(" \u00a0\u202f\t") and english_text == english_text.rstrip():
        problems.append("a trailing space")
    if re.search(r"[ \u00a0\u202f]{2}", text) and not re.search(r"  ", english_text):
        problems.append("a double space")
    for m in re.finditer(r"(?<=\w)[\u00a0\u202f](?=\w)", text):
        before, after = text[m.start() - 1], text[m.end()]
        if unicodedata.category(before)[0] == "L" and unicodedata.category(after)[0] == "L":
            problems.append(f"U+{ord(m.group()):04X} between words")
            break
    return problems


def sentences(text):
    # Dots of a code or a cut name ("zarn1t...", "pair?...") and the dots of an
    # abbreviation ("e.g.") end no sentence.
    closed = text.rstrip().endswith(("...", "\u2026"))
    text = re.sub(r"\S*(?:\.\.\.|\u2026)\S*|\b(?:e\.g|i\.e|etc|z\.\s?B|vs)\.", " ", text)
    # Greek asks with ";".
    greek = any("\u0370" <= c <= "\u03ff" for c in text)
    ends = len(SENTENCE_END.findall(text.strip())) + (len(re.findall(r";(?=\s|$)", text)) if greek else 0)
    return ends + (1 if closed and not SENTENCE_END.search(text.rstrip()[-1:] or " ") else 0)


def check_sentences(english_text, text):
    """A sentence of English left out: fewer sentence ends than English has, where
    English has two or more."""
    want = sentences(english_text)
    return want >= 2 and sentences(text) < want


def leftover_words(meaning, code, english_text, text, kept_runs):
    """English or Turkish program words left inside the text (names and codes aside)."""
    found = []
    # Codes and names in capitals (FEE_CHANGE_AUTHORITY, amount_units, NOT_PROVEN) are no words.
    # A file name ("wallet.txt") is a name.
    plain = re.sub(r"\b\w*_\w*\b|\b[A-Z0-9]{2,}\b|\b[\w-]+\.(?:txt|json|csv|png|pdf)", " ", text)
    pieces = []
    for w in words(plain):
        # "walletを": a Latin word run into a word of another script is a word of its own.
        piece, latin = "", None
        for c in w:
            is_latin = l10n_rules.script_of(c) == "Latin" if unicodedata.category(c)[0] == "L" else latin
            if piece and is_latin != latin:
                pieces.append(piece)
                piece = ""
            piece, latin = piece + c, is_latin
        if piece:
            pieces.append(piece)
    for w in pieces:
        if w in kept_runs or w in meaning.own_words:
            continue
        if w in ENGLISH_WORDS or (w in TURKISH_WORDS and code not in ("az",)):
            found.append(w)
    return found


def check_terms(meaning, english_text, text):
    """A word the language does not use for a key term: "caja fuerte" where the bundle
    says "bóveda" for the vault."""
    out = []
    folded = text.casefold()
    for term, rule in meaning.terms.items():
        for wrong in rule.get("not", []):
            if wrong.startswith("="):
                found = wrong[1:].casefold() in folded
            else:
                # A word or words, whole: "dem Wallet" is not "dem Wallet-Tab".
                body = re.escape(wrong.casefold()).replace("\\*", "\\w*")
                found = re.search(r"(?<![\w-])" + body + r"(?![\w-])", folded) is not None
            if found:
                out.append(f"\"{wrong.lstrip('=')}\" for \"{term}\" (the term is \"{rule.get('use', '?')}\")")
    return out


def check_count_forms(meaning, categories, value):
    """Each plural form holds no word only another form writes, and forms the language
    writes apart differ."""
    out = []
    for category in categories:
        form = value.get(category)
        if not isinstance(form, str):
            continue
        own = meaning.count_words.get(category, set())
        for w in words(form):
            for other, ws in meaning.count_words.items():
                if other != category and w in ws and w not in own:
                    out.append(f"[{category}] has \"{w}\", a word of the {other} form")
    for a, b in meaning.apart:
        if a in value and b in value and value[a] == value[b]:
            out.append(f"the {a} and {b} forms are the same; {meaning.code} writes them apart")
    return out


# What a faithful reading may say for a "not": a negating word ("insufficient" for "not
# enough"), "only after" for "not until", and "neither ... nor" counted once, as one "not".
READING_NEGATION = re.compile(
    r"(?<![\w=])(nowhere|without|insufficient(?:ly)?|unable|impossible|unreachable|unavailable"
    r"|only\s+(?:\w+\s+){0,4}?(?:once|after|when|until|if))(?![\w=])", re.IGNORECASE)
NEITHER_NOR = re.compile(r"(?<![\w=])neither(?![\w=])[^.;]*?(?<![\w=])nor(?![\w=])", re.IGNORECASE)


def english_negations(text, reading=False):
    """How many times the text negates: its negation words, "neither ... nor" as one, and in
    a reading also the negating words it may use in their place."""
    count = len(ENGLISH_NEGATION.findall(text)) - len(NEITHER_NOR.findall(text))
    return count + len(READING_NEGATION.findall(text)) if reading else count
