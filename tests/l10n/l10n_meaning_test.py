#!/usr/bin/env python3
"""scripts/l10n-check on faults that keep a text's form: a changed number, a dropped
negation, two values turned round, a stray space, a dropped sentence, an English or
Turkish word left inside, a count form of the wrong category, another word for a key
term, and a safety text (of a bundle or of a keyed table) changed after it was read
back. Each is planted in a right
translation of Latin, Cyrillic, Arabic, CJK and Devanagari script and must fail with the
language, topic and key named, with the shipped lists of assets/l10n/meaning/."""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
CHECK = os.path.join(ROOT, "scripts", "l10n-check")

W24 = "24 kelimenizi asla kimseyle paylaşmayın."
PASS = "Şifre en az 8 karakter olmalıdır."
FEE = "Komisyon %0,08."
PAIR = "Tutar: {0} {1}"
TWO = "Yedek kaydedildi. Dosyayı güvenli bir yerde saklayın."
OVER = "Yedek üzerine yazılmaz."
VAULT = "Bu yedek başka bir kasada oluşturulmuş."
SIGNIN = "Yeniden giriş yapın."
BALANCE = "Bakiye"
WALLET = "Cüzdanınızı güvenceye alın."
COUNT = "{0} işlem"
PERMISSIONS = "{0} izin"

ENGLISH = {
    W24: "Never share your 24 words with anyone.",
    PASS: "The password must have at least 8 characters.",
    FEE: "Commission 0.08%.",
    PAIR: "Amount: {0} {1}",
    TWO: "The backup was saved. Keep the file in a safe place.",
    OVER: "The backup is not overwritten.",
    VAULT: "This backup was made in another vault.",
    SIGNIN: "Sign in again.",
    BALANCE: "Balance",
    WALLET: "Secure your wallet.",
    COUNT: {"one": "{0} transaction", "other": "{0} transactions"},
    PERMISSIONS: {"one": "{0} permission", "other": "{0} permissions"},
}


def shipped_form(code, key):
    for name in sorted(os.listdir(os.path.join(ROOT, "assets", "l10n", "src", code))):
        with open(os.path.join(ROOT, "assets", "l10n", "src", code, name), encoding="utf-8") as f:
            bundle = json.load(f)
        if key in bundle:
            return dict(bundle[key])
    raise KeyError(key)


GOOD = {
    "de": {
        W24: "Teilen Sie Ihre 24 Wörter niemals mit anderen.",
        PASS: "Das Passwort muss mindestens 8 Zeichen haben.",
        FEE: "Provision 0,08 %.",
        PAIR: "Betrag: {0} {1}",
        TWO: "Die Sicherung wurde gespeichert. Bewahren Sie die Datei an einem sicheren Ort auf.",
        OVER: "Die Sicherung wird nicht überschrieben.",
        VAULT: "Diese Sicherung wurde in einem anderen Tresor erstellt.",
        WALLET: "Sichern Sie Ihre Wallet.",
        COUNT: {"one": "{0} Transaktion", "other": "{0} Transaktionen"},
    },
    "es": {
        W24: "NUNCA compartas tus 24 palabras con otros.",
        OVER: "La copia de seguridad no se sobrescribe.",
        VAULT: "Esta copia se hizo en otra bóveda.",
    },
    "fr": {
        PAIR: "Montant\u00a0: {0} {1}",
        OVER: "La sauvegarde n’est pas écrasée.",
    },
    "pl": {COUNT: shipped_form("pl", COUNT)},
    "ru": {
        W24: "Никогда не делитесь своими 24 словами.",
        PAIR: "Сумма: {0} {1}",
        TWO: "Резервная копия сохранена. Храните файл в надёжном месте.",
        OVER: "Резервная копия не перезаписывается.",
        VAULT: "Эта копия создана в другом хранилище.",
        COUNT: shipped_form("ru", COUNT),
    },
    "ar": {
        W24: "لا تشارك كلماتك الـ ٢٤ مع أي شخص أبدًا.",
        PAIR: "المبلغ: {0} {1}",
        TWO: "تم حفظ النسخة الاحتياطية. احتفظ بالملف في مكان آمن.",
        OVER: "لا يتم استبدال النسخة الاحتياطية.",
        COUNT: shipped_form("ar", COUNT),
    },
    "ja": {
        W24: "24 単語を誰とも共有しないでください。",
        PAIR: "金額: {0} {1}",
        TWO: "バックアップを保存しました。ファイルを安全な場所に保管してください。",
        OVER: "バックアップは上書きされません。",
        SIGNIN: "再度ログインしてください。",
        WALLET: "ウォレットを保護してください。",
    },
    "zh-Hans": {
        W24: "切勿与任何人分享您的 24 个单词。",
        VAULT: "此备份是在另一个金库中创建的。",
    },
    "hi": {
        W24: "अपने 24 शब्द कभी किसी से साझा न करें।",
        PAIR: "राशि: {0} {1}",
        TWO: "बैकअप सहेजा गया। फ़ाइल को सुरक्षित स्थान पर रखें।",
        OVER: "बैकअप अधिलेखित नहीं होता।",
        VAULT: "यह बैकअप किसी दूसरी तिजोरी में बनाया गया था।",
        BALANCE: "शेष राशि",
        PERMISSIONS: shipped_form("hi", PERMISSIONS),
    },
}


def swapped(form, a, b):
    out = dict(form)
    out[a], out[b] = form[b], form[a]
    return out


# (name, language, key, faulty text, rule named in the failure)
CASES = [
    # Numbers: another number, in the language's own digits too.
    ("de: 24 words become 12", "de", W24, "Teilen Sie Ihre 12 Wörter niemals mit anderen.", "numbers"),
    ("de: at least 8 characters become 6", "de", PASS, "Das Passwort muss mindestens 6 Zeichen haben.", "numbers"),
    ("de: 0,08 % becomes 0,8 %", "de", FEE, "Provision 0,8 %.", "numbers"),
    ("ru: 24 words become 12", "ru", W24, "Никогда не делитесь своими 12 словами.", "numbers"),
    ("ar: ٢٤ becomes ١٢", "ar", W24, "لا تشارك كلماتك الـ ١٢ مع أي شخص أبدًا.", "numbers"),
    ("ja: 24 単語 becomes 12 単語", "ja", W24, "12 単語を誰とも共有しないでください。", "numbers"),
    ("hi: 24 words become 12", "hi", W24, "अपने 12 शब्द कभी किसी से साझा न करें।", "numbers"),
    # Negations dropped or turned.
    ("de: nicht überschrieben becomes überschrieben", "de", OVER, "Die Sicherung wird überschrieben.", "negation"),
    ("de: NIEMALS becomes IMMER", "de", W24, "Teilen Sie Ihre 24 Wörter IMMER mit anderen.", "negation"),
    ("es: NUNCA dropped", "es", W24, "Compartes tus 24 palabras con otros.", "negation"),
    ("ru: не dropped", "ru", OVER, "Резервная копия перезаписывается.", "negation"),
    ("ar: لا dropped", "ar", OVER, "يتم استبدال النسخة الاحتياطية.", "negation"),
    ("ja: 上書きされません becomes 上書きされました", "ja", OVER, "バックアップは上書きされました。", "negation"),
    ("hi: नहीं dropped", "hi", OVER, "बैकअप अधिलेखित होता।", "negation"),
    # Amount and coin turned round.
    ("de: {0} {1} becomes {1} {0}", "de", PAIR, "Betrag: {1} {0}", "order"),
    ("ru: {0} {1} becomes {1} {0}", "ru", PAIR, "Сумма: {1} {0}", "order"),
    ("ar: {0} {1} becomes {1} {0}", "ar", PAIR, "المبلغ: {1} {0}", "order"),
    ("ja: {0} {1} becomes {1} {0}", "ja", PAIR, "金額: {1} {0}", "order"),
    ("hi: {0} {1} becomes {1} {0}", "hi", PAIR, "राशि: {1} {0}", "order"),
    # Spacing.
    ("de: a leading space", "de", PAIR, " Betrag: {0} {1}", "spacing"),
    ("de: a trailing space", "de", OVER, "Die Sicherung wird nicht überschrieben. ", "spacing"),
    ("de: a double space", "de", OVER, "Die Sicherung wird  nicht überschrieben.", "spacing"),
    ("de: a no-break space between words", "de", OVER, "Die\u00a0Sicherung wird nicht überschrieben.", "spacing"),
    ("ru: a double space", "ru", OVER, "Резервная  копия не перезаписывается.", "spacing"),
    ("ar: a trailing space", "ar", OVER, "لا يتم استبدال النسخة الاحتياطية. ", "spacing"),
    ("ja: a leading space", "ja", OVER, " バックアップは上書きされません。", "spacing"),
    ("hi: a no-break space between words", "hi", OVER, "बैकअप\u00a0अधिलेखित नहीं होता।", "spacing"),
    # A sentence left out.
    ("de: the second sentence dropped", "de", TWO, "Die Sicherung wurde gespeichert und ist sicher aufbewahrt worden.", "sentences"),
    ("ru: the second sentence dropped", "ru", TWO, "Резервная копия сохранена в надёжном месте на устройстве.", "sentences"),
    ("ar: the second sentence dropped", "ar", TWO, "تم حفظ النسخة الاحتياطية في مكان آمن على الجهاز.", "sentences"),
    ("ja: the second sentence dropped", "ja", TWO, "バックアップを安全な場所に保存しました。", "sentences"),
    ("hi: the second sentence dropped", "hi", TWO, "बैकअप को सुरक्षित स्थान पर सहेजा गया।", "sentences"),
    # English or Turkish words left inside.
    ("de: an English not", "de", OVER, "Die Sicherung wird not überschrieben.", "vocabulary"),
    ("de: a Turkish Kasa", "de", VAULT, "Diese Sicherung wurde in einem anderen Kasa erstellt.", "vocabulary"),
    ("ru: an English not", "ru", OVER, "Резервная копия not перезаписывается.", "vocabulary"),
    ("ar: a Turkish kasa", "ar", TWO, "تم حفظ النسخة kasa الاحتياطية. احتفظ بالملف في مكان آمن.", "vocabulary"),
    ("ja: an English wallet", "ja", WALLET, "walletを保護してください。", "vocabulary"),
    ("hi: an English vault", "hi", VAULT, "यह बैकअप किसी दूसरी vault में बनाया गया था।", "vocabulary"),
    # Count forms of the wrong category.
    ("ru: one and many swapped", "ru", COUNT, swapped(GOOD["ru"][COUNT], "one", "many"), "count-forms"),
    ("pl: few given the singular", "pl", COUNT, dict(GOOD["pl"][COUNT], few=GOOD["pl"][COUNT]["one"]), "count-forms"),
    ("ar: one and many swapped", "ar", COUNT, swapped(GOOD["ar"][COUNT], "one", "many"), "count-forms"),
    ("hi: one and other swapped", "hi", PERMISSIONS, swapped(GOOD["hi"][PERMISSIONS], "one", "other"), "count-forms"),
    ("de: one and other swapped", "de", COUNT, swapped(GOOD["de"][COUNT], "one", "other"), "count-forms"),
    # Another word for a key term.
    ("es: caja fuerte for the vault", "es", VAULT, "Esta copia se hizo en otra caja fuerte.", "terms"),
    ("ru: сейф for the vault", "ru", VAULT, "Эта копия создана в другом сейфе.", "terms"),
    ("zh-Hans: 保险库 for the vault", "zh-Hans", VAULT, "此备份是在另一个保险库中创建的。", "terms"),
    ("ja: サインイン for sign in", "ja", SIGNIN, "再度サインインしてください。", "terms"),
    ("hi: बैलेंस for the balance", "hi", BALANCE, "बैलेंस", "terms"),
    ("de: das Wallet", "de", WALLET, "Sichern Sie Ihr Wallet.", "terms"),
]


def make_tree(root, code, bundle, readings=None, dynamic=None):
    """dynamic: {Turkish sentence: {code: text}} for the keyed table of sentences, whose
    sentences are listed as safety texts beside the bundle's W24."""
    tables = os.path.join(root, "app", "frame", "l10n", "tables")
    os.makedirs(tables)
    with open(os.path.join(tables, "languages.json"), "w") as f:
        json.dump([["tr", "tr", "tr", "ltr"], ["en", "en", "en", "ltr"], [code, code, code, "ltr"]], f)
    empty = {"keys": [], "values": {}}
    sentences = list(dynamic or {})
    columns = {lang: [dynamic[s][lang] for s in sentences] for lang in ("en", code)} if dynamic else {}
    for name, table in {"keys52.json": empty, "keys14.json": empty, "keys8.json": empty, "keys100.json": {},
                        "dynamic.json": {"sentences": sentences, "values": columns}}.items():
        with open(os.path.join(tables, name), "w") as f:
            json.dump(table, f)
    l10n = os.path.join(root, "assets", "l10n")
    os.makedirs(l10n)
    shutil.copy(os.path.join(ROOT, "assets", "l10n", "languages.txt"), l10n)
    for folder in ("neighbour-words", "meaning"):
        shutil.copytree(os.path.join(ROOT, "assets", "l10n", folder), os.path.join(l10n, folder))
    english = {k: ENGLISH[k] for k in GOOD[code]}
    for lang, texts in (("en", english), (code, bundle)):
        os.makedirs(os.path.join(l10n, "src", lang))
        with open(os.path.join(l10n, "src", lang, "wallet.json"), "w", encoding="utf-8") as f:
            json.dump(texts, f, ensure_ascii=False)
    if readings is not None:
        os.makedirs(os.path.join(l10n, "safety", "readings"))
        listed = [{"topic": "wallet", "source": W24}] + [{"table": "dynamic.json", "source": s} for s in sentences]
        with open(os.path.join(l10n, "safety", "texts.json"), "w", encoding="utf-8") as f:
            json.dump(listed, f, ensure_ascii=False)
        for lang, entries in readings.items():
            entries = entries if isinstance(entries, list) else [entries]
            with open(os.path.join(l10n, "safety", "readings", lang + ".json"), "w", encoding="utf-8") as f:
                json.dump({"language": lang, "reader": "test", "texts": entries}, f, ensure_ascii=False)


def run(code, bundle, readings=None, dynamic=None):
    with tempfile.TemporaryDirectory() as root:
        make_tree(root, code, bundle, readings, dynamic)
        done = subprocess.run([sys.executable, CHECK, "--root", root, code], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def reading(text, english_reading, verdict="true", source=W24):
    where = {"topic": "wallet"} if source == W24 else {"table": "dynamic.json"}
    english = ENGLISH[W24] if source == W24 else DYNAMIC[source]["en"]
    return dict(where, source=source, english=english, text=text, reading=english_reading, verdict=verdict,
                sha256=hashlib.sha256(text.encode("utf-8")).hexdigest())


# A sentence of the keyed table that guards money: its German column read back.
BLOCKED = "Sunucu oturumu doğrulanamadığı için işlem güvenlik nedeniyle engellendi (Fail-Closed)."
DYNAMIC = {BLOCKED: {
    "en": "The operation was blocked for security because the server session could not be verified (Fail-Closed).",
    "de": "Der Vorgang wurde aus Sicherheitsgründen blockiert, da die Serversitzung nicht verifiziert werden konnte "
          "(Fail-Closed).",
}}


failed = 0
total = 0
for code, bundle in GOOD.items():
    total += 1
    status, out = run(code, bundle)
    if status != 0:
        print(f"the right {code} texts fail:\n{out}")
        failed += 1
for name, code, key, text, rule in CASES:
    total += 1
    status, out = run(code, dict(GOOD[code], **{key: text}))
    shown = key.replace("\n", "\\n")
    lines = [line for line in out.splitlines() if line.startswith(f"{code}/wallet: {shown}") and f"({rule};" in line]
    if status != 1 or not lines:
        print(f"{name}: exit {status}, expected a {rule} failure for {shown!r}, got:\n{out}")
        failed += 1

# The safety texts: held as read while unchanged; a changed one fails until read again; a
# reading that lost the negation fails; a language not read back yet is a gap, not a failure.
de_w24 = GOOD["de"][W24]
SAFETY_CASES = [
    ("a text held as read", GOOD["de"], {"de": reading(de_w24, "Never share your 24 words with others.")}, 0, None),
    ("a language not read back yet", GOOD["de"], {}, 0, "gap: the safety texts are not read back yet: de"),
    ("a recorded text changed", dict(GOOD["de"], **{W24: "Teilen Sie Ihre 24 Wörter niemals mit Fremden."}),
     {"de": reading(de_w24, "Never share your 24 words with others.")}, 1, "changed since it was read back"),
    ("a reading without the negation", GOOD["de"], {"de": reading(de_w24, "Share your 24 words with others.")}, 1,
     "the reading has fewer negations than English"),
    ("a reading judged shifted", GOOD["de"], {"de": reading(de_w24, "Never share your words.", "shifted")}, 1,
     "not as true"),
]
# The same for a sentence of the keyed table: turned from "blocked" to "allowed" in the
# German column after it was read back, the form kept, it fails with the table named.
de_w24_read = reading(de_w24, "Never share your 24 words with others.")
de_blocked = DYNAMIC[BLOCKED]["de"]
de_blocked_read = reading(de_blocked, "The operation was blocked for security reasons because the server session "
                          "could not be verified (Fail-Closed).", source=BLOCKED)
allowed = dict(DYNAMIC[BLOCKED], de=de_blocked.replace("blockiert", "zugelassen"))
SAFETY_CASES += [
    ("a table sentence held as read", GOOD["de"], {"de": [de_w24_read, de_blocked_read]}, 0, None, DYNAMIC),
    ("a table sentence changed", GOOD["de"], {"de": [de_w24_read, de_blocked_read]}, 1,
     f"de/table dynamic.json: {BLOCKED[:60]}: changed since it was read back", {BLOCKED: allowed}),
    ("a table sentence not read back", GOOD["de"], {"de": [de_w24_read]}, 1,
     f"de/table dynamic.json: {BLOCKED[:60]}: no reading recorded", DYNAMIC),
]
for name, bundle, readings, want, expected, *dynamic in SAFETY_CASES:
    total += 1
    status, out = run("de", bundle, readings, *dynamic)
    if status != want or (expected and expected not in out):
        print(f"safety, {name}: exit {status}, expected {want} with {expected!r}, got:\n{out}")
        failed += 1

print(f"{total - failed} of {total} cases as expected")
sys.exit(1 if failed else 0)
