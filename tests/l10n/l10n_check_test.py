#!/usr/bin/env python3
"""scripts/l10n-check on a small language tree: a whole copy passes, and each kind of
broken German copy fails with the language, topic and key named; then neighbour languages:
a Nepali, Czech or Azerbaijani text that is Hindi's, Slovak's or Turkish fails."""
import json
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = sys.argv[1]
CHECK = os.path.join(ROOT, "scripts", "l10n-check")

GREETING = "Merhaba {0}, bakiyeniz {1}."
TWO = "İki\nsatır"
SEND = "Gönder"
NOW = "İşlemi şimdi gönder."
WARNING = "24 kelimenizi kimseyle paylaşmayın; onlara sahip olan herkes fonlarınızı alabilir."
COUNT = "{0} işlem"

ENGLISH = {
    GREETING: "Hello {0}, your balance is {1}.",
    TWO: "Two\nlines",
    SEND: "Send",
    NOW: "Send the transaction now.",
    WARNING: "Never share your 24 words with anyone; whoever holds them can take your funds.",
    COUNT: {"one": "{0} transaction", "other": "{0} transactions"},
    "Adım": "Step",
}
GOOD = {
    GREETING: "Hallo {0}, Ihr Guthaben ist {1}.",
    TWO: "Zwei\nZeilen",
    SEND: "Senden",
    NOW: "Transaktion jetzt senden.",
    WARNING: "Teilen Sie Ihre 24 Wörter niemals mit anderen; wer sie besitzt, kann Ihr Guthaben nehmen.",
    COUNT: {"one": "{0} Transaktion", "other": "{0} Transaktionen"},
    "Adım": "Schritt",
}
FRENCH = {
    GREETING: "Bonjour {0}, votre solde est de {1}.",
    TWO: "Deux\nlignes",
    SEND: "Envoyer",
    NOW: "Envoyer la transaction maintenant.",
    WARNING: "Ne partagez jamais vos 24 mots ; quiconque les détient peut prendre vos fonds.",
    COUNT: {"one": "{0} transaction", "many": "{0} de transactions", "other": "{0} transactions"},
    "Adım": "Étape",
}


def tables(german_dynamic=True):
    dynamic = {"en": ["Active"], "fr": ["Actif"]}
    if german_dynamic:
        dynamic["de"] = ["Aktiv"]
    return {
        "keys52.json": {"keys": ["wallet"], "values": {"tr": ["Cüzdan"], "en": ["Wallet"], "de": ["Geldbörse"], "fr": ["Portefeuille"]}},
        "keys14.json": {"keys": ["wallet", "authenticator"], "shared_with_52": ["wallet"],
                        "values": {"tr": {"authenticator": "Doğrulayıcı"}, "en": {"authenticator": "Authenticator"},
                                   "de": {"authenticator": "Prüf-App"}, "fr": {"authenticator": "Authentificateur"}}},
        "keys8.json": {"keys": ["token_allowances"], "values": {"tr": ["Token Harcama İzinleri"], "en": ["Token Spending Allowances"],
                                                               "de": ["Token-Ausgabefreigaben"], "fr": ["Autorisations de dépense de jetons"]}},
        "keys100.json": {"step": {"tr": "Adım", "en": "Step"}},
        "dynamic.json": {"sentences": ["Aktif"], "values": dynamic},
    }


def run(bundle, table_files=None):
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "app", "frame", "l10n", "tables")
        os.makedirs(folder)
        with open(os.path.join(folder, "languages.json"), "w") as f:
            json.dump([["tr", "Türkçe", "Turkish", "ltr"], ["en", "English", "English", "ltr"],
                       ["de", "Deutsch", "German", "ltr"], ["fr", "Français", "French", "ltr"]], f)
        for name, table in (table_files or tables()).items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
        for code, texts in (("en", ENGLISH), ("de", bundle), ("fr", FRENCH)):
            folder = os.path.join(root, "assets", "l10n", "src", code)
            os.makedirs(folder)
            if texts is None:
                continue
            with open(os.path.join(folder, "wallet.json"), "wb") as f:
                f.write(texts if isinstance(texts, bytes) else json.dumps(texts, ensure_ascii=False).encode("utf-8"))
        done = subprocess.run([sys.executable, CHECK, "--root", root, "de"], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


def changed(**edits):
    names = {"greeting": GREETING, "two": TWO, "send": SEND, "now": NOW, "warning": WARNING, "count": COUNT}
    out = dict(GOOD)
    for name, value in edits.items():
        if value is None:
            del out[names[name]]
        else:
            out[names[name]] = value
    return out


# The seventeen kinds of broken German copy, then further faults of the same families.
CASES = [
    ("a dropped placeholder", changed(greeting="Hallo, Ihr Guthaben ist {1}."), f"de/wallet: {GREETING}: placeholders"),
    ("a missing key", changed(send=None), f"de/wallet: {SEND}: missing"),
    ("an extra key", {**GOOD, "Fazla": "Extra"}, "de/wallet: Fazla: a key that English does not have"),
    ("an empty text", changed(send=" "), f"de/wallet: {SEND}: empty"),
    ("a lost line break", changed(two="Zwei Zeilen"), "de/wallet: İki\\nsatır: 0 line breaks where English has 1"),
    ("a control character", changed(send="Sen\x07den"), f"de/wallet: {SEND}: control or format characters U+0007"),
    ("a text left in English", changed(send="Send"), f"de/wallet: {SEND}: left in English"),
    ("a missing topic", None, "de/wallet: (file): missing (7 texts)"),
    ("a text left in Turkish", changed(now=NOW), f"de/wallet: {NOW}: left in Turkish"),
    ("English but for one character", changed(now="Send the transaction now!"), f"de/wallet: {NOW}: left in English"),
    ("English but for a space", changed(now="Send the  transaction now. "), f"de/wallet: {NOW}: left in English"),
    ("a right-to-left override", changed(send="Sen\u202eden"), f"de/wallet: {SEND}: control or format characters U+202E"),
    ("a directional isolate", changed(greeting="Hallo \u2068{0}\u2069, Ihr Guthaben ist {1}."),
     f"de/wallet: {GREETING}: control or format characters U+2068 U+2069"),
    ("a zero-width space", changed(send="Sen\u200bden"), f"de/wallet: {SEND}: control or format characters U+200B"),
    ("HTML markup", changed(send="<b>Senden</b>"), f"de/wallet: {SEND}: markup </b> <b>"),
    ("French in the German bundle", changed(warning=FRENCH[WARNING]), f"de/wallet: {WARNING}: the text of fr, not of de"),
    ("a warning cut short", changed(warning="Teilen Sie Ihre 24 Wörter niemals mit anderen"),
     f"de/wallet: {WARNING}: the sentence has no end where English has one: cut short?"),
    # Further faults of the same families.
    ("a file that is not JSON", b'{"G\xc3\xb6nder": "Senden",', "de/wallet: (file): not valid JSON"),
    ("a warning cut to a quarter", changed(warning="Teilen Sie nichts."), f"de/wallet: {WARNING}: 18 characters where English has 78: cut short?"),
    ("a text three times too long", changed(warning=GOOD[WARNING] * 3), f"de/wallet: {WARNING}: 267 characters where English has 78: more than the sentence?"),
    ("Cyrillic in the German bundle", changed(send="Отправить"), f"de/wallet: {SEND}: not in the script of de: Отправить (Cyrillic)"),
    ("letters German does not write", changed(now="Odeslat převod teď."), f"de/wallet: {NOW}: letters de does not write: ď ř"),
    ("an entity", changed(send="Senden&nbsp;"), f"de/wallet: {SEND}: markup &nbsp;"),
    ("a count text with one form", changed(count="{0} Transaktionen"), f"de/wallet: {COUNT}: a count text: one text per plural category (one, other)"),
    ("a count text without its one form", changed(count={"other": "{0} Transaktionen"}), f"de/wallet: {COUNT}: plural categories missing: one"),
    ("a count text with a form German has not", changed(count={**GOOD[COUNT], "few": "{0} Transaktionen"}),
     f"de/wallet: {COUNT}: plural categories de does not use: few"),
    ("a count form that lost its number", changed(count={"one": "eine Transaktion", "other": "{0} Transaktionen"}),
     f"de/wallet: {COUNT} [one]: placeholders"),
]

TABLE_CASES = [
    ("a keyed sentence German does not answer", tables(german_dynamic=False), "de/table dynamic.json: Aktif: missing"),
    ("a keyed text left in English", {**tables(), "keys8.json": {"keys": ["token_allowances"], "values": {
        "tr": ["Token Harcama İzinleri"], "en": ["Token Spending Allowances"], "de": ["Token spending allowances"], "fr": ["x"]}}},
     "de/table keys8.json: token_allowances: left in English"),
    ("a keyed Turkish entry no bundle answers", {**tables(), "keys100.json": {"step": {"tr": "Adım", "en": "Step"}, "word": {"tr": "kelime", "en": "word"}}},
     "en/table keys100.json: word: its Turkish entry \"kelime\" is in no English topic"),
]

# Neighbour languages, with the shipped languages.txt and neighbour-words lists.
FEE = "Sabit deneme fiyatından ağ ücreti"
CONNECT = "Bağlantı kurulamadı."
BACKUP = "Yedek için şifre"
WAIT = "Onay bekleniyor"
VALUE = "Yaklaşık değer: {0} USD (sabit deneme fiyatı)"
OFFLINE = "Bağlantı yok (Çevrimdışı Testnet)"
NEIGHBOURS = {
    "en": {FEE: "Network fee at a fixed trial price", CONNECT: "Could not connect.", BACKUP: "Password for the backup",
           WAIT: "Awaiting approval", VALUE: "Approximate value: {0} USD (fixed trial price)"},
    "hi": {FEE: "निश्चित परीक्षण मूल्य पर नेटवर्क शुल्क", CONNECT: "कनेक्ट नहीं हो सका।", BACKUP: "बैकअप के लिए पासवर्ड",
           WAIT: "स्वीकृति की प्रतीक्षा", VALUE: "अनुमानित मूल्य: {0} USD (निश्चित परीक्षण मूल्य)"},
    "ne": {FEE: "निश्चित परीक्षण मूल्यमा नेटवर्क शुल्क", CONNECT: "जडान हुन सकेन।", BACKUP: "ब्याकअपका लागि पासवर्ड",
           WAIT: "स्वीकृतिको प्रतीक्षा", VALUE: "अनुमानित मूल्य: {0} USD (निश्चित परीक्षण मूल्य)"},
    "cs": {FEE: "Síťový poplatek za pevnou zkušební cenu", CONNECT: "Nepodařilo se připojit.", BACKUP: "Heslo pro zálohu",
           WAIT: "Čeká se na schválení", VALUE: "Přibližná hodnota: {0} USD (pevná zkušební cena)"},
    "sk": {FEE: "Sieťový poplatok za pevnú skúšobnú cenu", CONNECT: "Nepodarilo sa pripojiť.", BACKUP: "Heslo pre zálohu",
           WAIT: "Čaká sa na schválenie", VALUE: "Približná hodnota: {0} USD (pevná skúšobná cena)"},
    "az": {FEE: "Sabit sınaq qiymətində şəbəkə haqqı", CONNECT: "Bağlantı qurula bilmədi.", BACKUP: "Ehtiyat nüsxə üçün şifrə",
           WAIT: "Təsdiq gözlənilir", VALUE: "Təxmini dəyər: {0} USD (sabit sınaq qiyməti)"},
    "zh-Hans": {FEE: "按固定试用价格计算的网络费用", CONNECT: "无法连接。", BACKUP: "备份密码", WAIT: "等待批准",
                VALUE: "大约价值：{0} USD（固定试用价格）"},
    "zh-Hant": {FEE: "按固定試用價格計算的網路費用", CONNECT: "無法連線。", BACKUP: "備份密碼", WAIT: "等待核准",
                VALUE: "大約價值：{0} USD（固定試用價格）"},
}
OFFLINE_TEXTS = {"en": "No connection (offline testnet)", "hi": "कोई कनेक्शन नहीं (ऑफ़लाइन टेस्टनेट)",
                 "ne": "जडान छैन (अफलाइन टेस्टनेट)", "cs": "Bez připojení (offline testnet)",
                 "sk": "Bez pripojenia (offline testnet)", "az": "Bağlantı yoxdur (oflayn Testnet)",
                 "zh-Hans": "无连接（离线测试网）", "zh-Hant": "無連線（離線測試網）"}
# Hindi and Nepali write this verbless line alike; each lists it as its own.
SAME = {"hi": NEIGHBOURS["hi"][VALUE], "ne": NEIGHBOURS["ne"][VALUE]}


def run_neighbours(edits=None, offline=None, same=SAME, drop_list=None):
    """The neighbour tree with edits ({code: {key: text}}) applied; every language checked."""
    texts = {code: dict(bundle, **(edits or {}).get(code, {})) for code, bundle in NEIGHBOURS.items()}
    codes = list(NEIGHBOURS)
    column = dict(OFFLINE_TEXTS, **(offline or {}))
    empty = {"keys": [], "values": {}}
    with tempfile.TemporaryDirectory() as root:
        folder = os.path.join(root, "app", "frame", "l10n", "tables")
        os.makedirs(folder)
        with open(os.path.join(folder, "languages.json"), "w") as f:
            json.dump([[code, code, code, "ltr"] for code in ["tr"] + codes], f)
        for name, table in {"keys52.json": empty, "keys14.json": empty, "keys8.json": empty, "keys100.json": {},
                            "dynamic.json": {"sentences": [OFFLINE], "values": {c: [t] for c, t in column.items()}}}.items():
            with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
                json.dump(table, f, ensure_ascii=False)
        l10n = os.path.join(root, "assets", "l10n")
        os.makedirs(os.path.join(l10n, "same"))
        shutil.copy(os.path.join(ROOT, "assets", "l10n", "languages.txt"), os.path.join(l10n, "languages.txt"))
        shutil.copytree(os.path.join(ROOT, "assets", "l10n", "neighbour-words"), os.path.join(l10n, "neighbour-words"))
        if drop_list:
            os.remove(os.path.join(l10n, "neighbour-words", drop_list + ".txt"))
        for code, text in same.items():
            with open(os.path.join(l10n, "same", code + ".txt"), "w", encoding="utf-8") as f:
                f.write(f"# written alike in the neighbour language\n{text}\n")
        for code, bundle in texts.items():
            os.makedirs(os.path.join(l10n, "src", code))
            with open(os.path.join(l10n, "src", code, "wallet.json"), "w", encoding="utf-8") as f:
                json.dump(bundle, f, ensure_ascii=False)
        done = subprocess.run([sys.executable, CHECK, "--root", root] + [c for c in codes if c != "en"],
                              capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr


NEIGHBOUR_CASES = [
    ("Hindi in the Nepali bundle, a long text", {"ne": {FEE: NEIGHBOURS["hi"][FEE]}}, None,
     f"ne/wallet: {FEE}: the text of hi, not of ne"),
    ("Hindi in the Nepali bundle, a short text", {"ne": {CONNECT: NEIGHBOURS["hi"][CONNECT]}}, None,
     f"ne/wallet: {CONNECT}: words of a neighbour that ne writes otherwise: नहीं (neighbour-words/ne.txt)"),
    ("Hindi in the Nepali column of a keyed table", None, {"ne": OFFLINE_TEXTS["hi"]},
     f"ne/table dynamic.json: {OFFLINE}: the text of hi, not of ne"),
    ("Slovak in the Czech bundle, a long text", {"cs": {FEE: NEIGHBOURS["sk"][FEE]}}, None,
     f"cs/wallet: {FEE}: the text of sk, not of cs"),
    ("Slovak in the Czech bundle, a short text", {"cs": {CONNECT: NEIGHBOURS["sk"][CONNECT]}}, None,
     f"cs/wallet: {CONNECT}: words of a neighbour that cs writes otherwise: sa (neighbour-words/cs.txt)"),
    ("Czech in the Slovak bundle", {"sk": {BACKUP: NEIGHBOURS["cs"][BACKUP]}}, None,
     f"sk/wallet: {BACKUP}: words of a neighbour that sk writes otherwise: pro (neighbour-words/sk.txt)"),
    ("Simplified Chinese in the Traditional bundle: fourteen characters", {"zh-Hant": {FEE: NEIGHBOURS["zh-Hans"][FEE]}}, None,
     f"zh-Hant/wallet: {FEE}: the text of zh-Hans, not of zh-Hant"),
    ("the Turkish source left in the Azerbaijani bundle", {"az": {BACKUP: BACKUP}}, None,
     f"az/wallet: {BACKUP}: words of a neighbour that az writes otherwise: Yedek (yedek*), için, şifre (şifre*)"),
    ("a Turkish verb in an Azerbaijani text", {"az": {WAIT: "Təsdiq bekleniyor"}}, None,
     f"az/wallet: {WAIT}: words of a neighbour that az writes otherwise: bekleniyor (*iyor*)"),
    ("a Turkish word in an Azerbaijani text", {"az": {FEE: "Sabit sınaq qiymətində şəbəkə ücreti"}}, None,
     f"az/wallet: {FEE}: words of a neighbour that az writes otherwise: ücreti (ücret*)"),
    ("Turkish in capitals in the Azerbaijani bundle", {"az": {WAIT: "ONAY BEKLENİYOR"}}, None,
     f"az/wallet: {WAIT}: words of a neighbour that az writes otherwise: ONAY (onay*), BEKLENİYOR (*iyor*)"),
]

failed = 0
code, out = run_neighbours()
if code != 0:
    print(f"the whole neighbour tree fails:\n{out}")
    failed += 1
for name, edits, offline, expected in NEIGHBOUR_CASES:
    code, out = run_neighbours(edits, offline)
    if code != 1 or expected not in out:
        print(f"{name}: exit {code}, expected a line with {expected!r}, got:\n{out}")
        failed += 1
# A long text two neighbours write alike passes only where each lists it as its own.
code, out = run_neighbours(same={"hi": SAME["hi"]})
expected = f"ne/wallet: {VALUE}: the text of hi, not of ne"
if code != 1 or expected not in out or "hi/wallet" in out:
    print(f"a shared text Nepali does not list: exit {code}, expected only a line with {expected!r}, got:\n{out}")
    failed += 1
# Two languages that share texts are told apart by a list, never exempted wholesale.
code, out = run_neighbours(drop_list="az")
expected = "languages.txt: az shares texts with tr: neighbour-words/az.txt names the words that tell them apart"
if code != 1 or expected not in out:
    print(f"a shared language without its list: exit {code}, expected a line with {expected!r}, got:\n{out}")
    failed += 1

code, out = run(GOOD)
if code != 0:
    print(f"a whole copy fails:\n{out}")
    failed += 1
for name, bundle, expected in CASES:
    code, out = run(bundle)
    if code != 1 or expected not in out:
        print(f"{name}: exit {code}, expected a line with {expected!r}, got:\n{out}")
        failed += 1
for name, table_files, expected in TABLE_CASES:
    code, out = run(GOOD, table_files)
    if code != 1 or expected not in out:
        print(f"{name}: exit {code}, expected a line with {expected!r}, got:\n{out}")
        failed += 1
total = len(CASES) + len(TABLE_CASES) + 1 + len(NEIGHBOUR_CASES) + 3
print(f"{total - failed} of {total} cases as expected")
sys.exit(1 if failed else 0)
