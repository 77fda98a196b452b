"""Random text lines of the kinds Japanese business documents carry: names, addresses, postal
codes, phone numbers, e-mail addresses, company names, dates, amounts, bank accounts, field
labels, running text, plus random strings over the whole character list so every class is seen.

Vocabulary comes from Debian's mecab-ipadic word lists (names, places, organisations, nouns).
"""
import csv
import glob
import os
import random

IPADIC = "/usr/share/mecab/dic/ipadic"

PREFS = ("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 群馬県 埼玉県 千葉県 東京都 "
         "神奈川県 新潟県 富山県 石川県 福井県 山梨県 長野県 岐阜県 静岡県 愛知県 三重県 滋賀県 京都府 "
         "大阪府 兵庫県 奈良県 和歌山県 鳥取県 島根県 岡山県 広島県 山口県 徳島県 香川県 愛媛県 高知県 "
         "福岡県 佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県").split()
LEGAL = ["株式会社", "有限会社", "合同会社", "合資会社", "合名会社", "一般社団法人", "一般財団法人",
         "公益社団法人", "医療法人", "医療法人社団", "学校法人", "社会福祉法人", "特定非営利活動法人",
         "NPO法人", "税理士法人", "弁護士法人", "(株)", "（株）", "㈱", "(有)", "㈲"]
BIZ = ["商事", "工業", "産業", "建設", "不動産", "物産", "電機", "製作所", "食品", "運輸", "システムズ",
       "ホールディングス", "コンサルティング", "テクノロジー", "ソリューションズ", "サービス", "企画",
       "興業", "開発", "販売", "印刷", "精機", "化学", "薬品", "設計事務所", "クリニック", "会計事務所"]
LABELS = ["氏名", "住所", "所在地", "生年月日", "電話番号", "TEL", "FAX", "携帯", "メール", "E-mail",
          "担当", "担当者", "件名", "備考", "請求書", "見積書", "納品書", "領収書", "発注書", "契約書",
          "請求金額", "小計", "消費税", "合計", "税込", "税抜", "振込先", "口座番号", "口座名義", "支払期限",
          "発行日", "納期", "数量", "単価", "金額", "品名", "摘要", "会社名", "部署", "役職", "代表者",
          "代表取締役", "取締役", "部長", "課長", "係長", "主任", "性別", "年齢", "国籍", "本籍",
          "勤務先", "緊急連絡先", "保険証番号", "マイナンバー", "個人番号", "免許証番号", "旅券番号",
          "登録番号", "顧客番号", "会員番号", "受付番号", "管理番号", "注文番号", "患者ID", "社員番号"]
DEPTS = ["営業部", "総務部", "経理部", "人事部", "開発部", "製造部", "法務部", "企画部", "情報システム部",
         "営業第一課", "営業第二課", "管理課", "広報室", "カスタマーサポート課", "品質保証部"]
TITLES = ["代表取締役社長", "代表取締役", "取締役", "部長", "課長", "係長", "主任", "担当", "所長",
          "院長", "理事長", "専務取締役", "常務取締役", "執行役員", "マネージャー"]
HONOR = ["様", "殿", "さん", "御中", "先生", "各位", ""]
BANKS = ["みずほ", "三菱UFJ", "三井住友", "りそな", "ゆうちょ", "横浜", "千葉", "静岡", "福岡", "京都",
         "北洋", "七十七", "常陽", "八十二", "広島", "伊予", "楽天", "PayPay", "住信SBIネット"]
ERAS = [("令和", 1, 7), ("平成", 1, 31), ("昭和", 20, 64), ("大正", 1, 15)]
WEEK = "月火水木金土日"
DOMAINS = ["co.jp", "ne.jp", "or.jp", "ac.jp", "go.jp", "jp", "com", "net", "org", "biz"]
SENT = ["{n}の件につきまして、ご連絡いたします。", "{n}について下記のとおりご案内申し上げます。",
        "平素より格別のご高配を賜り、厚く御礼申し上げます。", "ご確認のほど、よろしくお願いいたします。",
        "{n}を{v}いたしましたので、ご報告いたします。", "下記の通り{n}を{v}します。",
        "{n}および{n}に関する{n}", "本書に記載の{n}は{n}に基づきます。", "{n}の{v}をお願いします。",
        "以下の{n}をご{v}ください。", "{n}・{n}・{n}", "{n}（{n}）", "※{n}は{v}不要です。",
        "{n}は{d}までに{v}してください。", "{p}{n}", "第{k}条（{n}）", "{k}．{n}の{v}"]

FW = str.maketrans({chr(c): chr(c + 0xFEE0) for c in range(0x21, 0x7F)})
KANJI_NUM = "〇一二三四五六七八九"


def _read(name, cols=(0, 11)):
    path = os.path.join(IPADIC, name)
    rows = []
    with open(path, encoding="euc_jp", errors="ignore") as f:
        for r in csv.reader(f):
            if len(r) > max(cols):
                rows.append(r)
    return rows


class Vocab:
    def __init__(self, charset):
        ok = lambda w: all(c in charset for c in w)
        names = _read("Noun.name.csv")
        self.sei = [(r[0], r[11]) for r in names if r[7] == "姓" and ok(r[0])]
        self.mei = [(r[0], r[11]) for r in names if r[7] == "名" and ok(r[0])]
        places = _read("Noun.place.csv")
        self.place = [r[0] for r in places if r[7] == "一般" and ok(r[0])]
        self.city = [w for w in self.place if w[-1] in "市区町村郡" and len(w) > 1]
        self.town = [w for w in self.place if w[-1] not in "市区町村郡県都府道"]
        self.org = [r[0] for r in _read("Noun.org.csv") if ok(r[0])]
        self.noun = [r[0] for r in _read("Noun.csv") if ok(r[0]) and len(r[0]) > 1]
        self.verbal = [r[0] for r in _read("Noun.verbal.csv") if ok(r[0])]
        self.proper = [r[0] for r in _read("Noun.proper.csv") if ok(r[0])]
        if not (self.sei and self.mei and self.city and self.town and self.noun):
            raise RuntimeError("mecab-ipadic word lists are missing (apt-get install mecab-ipadic)")


def _digits(n):
    return "".join(random.choice("0123456789") for _ in range(n))


def _maybe_fw(s, p=0.3):
    return s.translate(FW) if random.random() < p else s


def _kanji_number(n):
    return "".join(KANJI_NUM[int(c)] for c in str(n))


class TextGen:
    def __init__(self, dict_chars):
        self.chars = dict_chars
        self.charset = set(dict_chars)
        self.v = Vocab(self.charset)
        self.kanji = [c for c in dict_chars if 0x4E00 <= ord(c) <= 0x9FFF]
        self.kana = [c for c in dict_chars if 0x3041 <= ord(c) <= 0x30FE]
        self.kinds = [(self.name, 12), (self.address, 14), (self.postal, 4), (self.phone, 6),
                      (self.email, 5), (self.company, 10), (self.date, 6), (self.amount, 6),
                      (self.bank, 4), (self.labelled, 10), (self.sentence, 10), (self.ids, 3),
                      (self.random_chars, 14), (self.words, 8)]
        self.weights = [w for _, w in self.kinds]

    def line(self):
        f = random.choices(self.kinds, self.weights)[0][0]
        s = f()
        s = "".join(c for c in s if c in self.charset or c in " \u3000")
        s = " ".join(s.replace("\u3000", " ").split())
        return s or "―"

    # --- pieces -------------------------------------------------------------------------
    def _name(self, kana=False):
        s, m = random.choice(self.v.sei), random.choice(self.v.mei)
        if kana:
            return s[1] + random.choice([" ", "　", ""]) + m[1]
        return s[0] + random.choice(["", " ", "　"]) + m[0]

    def _num(self, lo, hi, fw=0.2):
        return _maybe_fw(str(random.randint(lo, hi)), fw)

    def _addr(self):
        parts = []
        if random.random() < 0.8:
            parts.append(random.choice(PREFS))
        parts.append(random.choice(self.v.city))
        if random.random() < 0.3:
            parts.append(random.choice(self.v.city))
        parts.append(random.choice(self.v.town))
        r = random.random()
        a, b, c = random.randint(1, 9), random.randint(1, 40), random.randint(1, 30)
        if r < 0.3:
            parts.append(f"{_maybe_fw(str(a))}丁目{_maybe_fw(str(b))}番{_maybe_fw(str(c))}号")
        elif r < 0.45:
            parts.append(f"{_kanji_number(a)}丁目{b}番地{c}")
        elif r < 0.6:
            parts.append(f"{random.randint(100, 9999)}番地")
        else:
            sep = random.choice(["-", "－", "‐", "−", "ー"])
            parts.append(_maybe_fw(f"{a}{sep}{b}{sep}{c}", 0.3))
        if random.random() < 0.35:
            bld = random.choice([random.choice(self.v.town), random.choice(self.v.proper)])
            suf = random.choice(["ビル", "マンション", "ハイツ", "コーポ", "タワー", "レジデンス", "荘", "会館"])
            room = random.choice([f"{random.randint(1, 30)}階", f"{random.randint(101, 1505)}号室",
                                  f"{random.randint(2, 12)}F", f"{random.randint(101, 905)}"])
            parts.append(random.choice(["", " "]) + bld + suf + random.choice(["", " "]) + room)
        return "".join(parts)

    def _phone(self):
        r = random.random()
        if r < 0.3:
            s = f"0{random.randint(3, 9)}-{_digits(4)}-{_digits(4)}"
        elif r < 0.55:
            s = f"0{random.choice(['70', '80', '90'])}-{_digits(4)}-{_digits(4)}"
        elif r < 0.75:
            s = f"0{_digits(2)}-{_digits(3)}-{_digits(4)}"
        elif r < 0.85:
            s = f"(0{_digits(2)}){_digits(3)}-{_digits(4)}"
        else:
            s = f"0120-{_digits(3)}-{_digits(3)}"
        return _maybe_fw(s, 0.25)

    def _company(self):
        base = random.choice([random.choice(self.v.org), random.choice(self.v.place) + random.choice(BIZ),
                              random.choice(self.v.sei)[0] + random.choice(BIZ),
                              random.choice(self.v.proper) + random.choice(BIZ)])
        legal = random.choice(LEGAL)
        return legal + base if random.random() < 0.5 else base + legal

    def _date(self):
        y, mo, d = random.randint(1950, 2035), random.randint(1, 12), random.randint(1, 28)
        r = random.random()
        if r < 0.3:
            era, lo, hi = random.choice(ERAS)
            n = random.randint(lo, hi)
            s = f"{era}{'元' if n == 1 and random.random() < 0.5 else n}年{mo}月{d}日"
        elif r < 0.55:
            s = f"{y}年{mo}月{d}日"
        elif r < 0.75:
            s = f"{y}/{mo:02d}/{d:02d}" if random.random() < 0.5 else f"{y}/{mo}/{d}"
        elif r < 0.85:
            s = f"{y}-{mo:02d}-{d:02d}"
        else:
            s = f"{random.choice('RHS')}{random.randint(1, 30)}.{mo}.{d}"
        if random.random() < 0.25:
            s += random.choice(["（", "("]) + random.choice(WEEK) + random.choice(["）", ")"])
        return _maybe_fw(s, 0.15)

    def _amount(self):
        v = random.choice([random.randint(1, 999), random.randint(1000, 99999),
                           random.randint(100000, 99999999)])
        n = f"{v:,}"
        r = random.random()
        if r < 0.3:
            s = random.choice(["¥", "￥"]) + n + random.choice(["", "-", "－", "円", "（税込）"])
        elif r < 0.6:
            s = n + "円" + random.choice(["", "（税込）", "（税抜）", "也"])
        elif r < 0.75:
            s = "金" + n + "円也"
        else:
            s = n
        return _maybe_fw(s, 0.2)

    # --- line kinds -----------------------------------------------------------------------
    def name(self):
        r = random.random()
        if r < 0.15:
            return self._name(kana=True)
        n = self._name() + random.choice(HONOR)
        if r < 0.4:
            return random.choice(["氏名", "お名前", "担当", "担当者", "申込者", "契約者"]) + \
                random.choice(["：", ":", " ", "　"]) + n
        if r < 0.55:
            return random.choice(DEPTS) + random.choice([" ", "　", ""]) + random.choice(TITLES) + " " + n
        return n

    def address(self):
        r = random.random()
        a = self._addr()
        if r < 0.3:
            return random.choice(["住所", "所在地", "ご住所", "本店所在地", "送付先"]) + \
                random.choice(["：", ":", " ", "　"]) + a
        if r < 0.5:
            return "〒" + _maybe_fw(f"{_digits(3)}-{_digits(4)}", 0.3) + random.choice([" ", "　", ""]) + a
        return a

    def postal(self):
        z = _maybe_fw(f"{_digits(3)}-{_digits(4)}", 0.3)
        return random.choice(["〒", "〒 ", "郵便番号 ", "〒"]) + z

    def phone(self):
        return random.choice(["TEL", "Tel", "電話", "FAX", "Fax", "携帯", "TEL：", "FAX：", "電話番号："]) + \
            random.choice([" ", ":", "", "："]) + self._phone() + \
            (random.choice([" FAX ", " / FAX：", "　FAX："]) + self._phone() if random.random() < 0.2 else "")

    def email(self):
        sei = random.choice(self.v.sei)[1]
        local = random.choice([
            "".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 9))),
            random.choice(["info", "sales", "support", "contact", "admin", "keiri", "soumu"]),
        ])
        if random.random() < 0.4:
            local += random.choice([".", "_", "-", ""]) + "".join(
                random.choice("abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(random.randint(2, 6)))
        dom = "".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(3, 10)))
        s = f"{local}@{dom}.{random.choice(DOMAINS)}"
        if random.random() < 0.4:
            s = random.choice(["E-mail：", "Email: ", "メール：", "mail:", "E-Mail "]) + s
        if random.random() < 0.1:
            s = "https://www." + dom + "." + random.choice(DOMAINS) + random.choice(["/", "/contact/", ""])
        del sei
        return s

    def company(self):
        c = self._company()
        r = random.random()
        if r < 0.3:
            return c + random.choice([" ", "　"]) + random.choice(DEPTS) + random.choice(["", " 御中"])
        if r < 0.45:
            return c + random.choice([" ", "　"]) + random.choice(TITLES) + random.choice([" ", "　"]) + self._name()
        return c + (random.choice(["御中", " 御中"]) if random.random() < 0.2 else "")

    def date(self):
        d = self._date()
        if random.random() < 0.4:
            return random.choice(["発行日", "生年月日", "契約日", "日付", "支払期限", "納期", "有効期限",
                                  "作成日", "受付日"]) + random.choice(["：", ":", " ", "　"]) + d
        if random.random() < 0.2:
            return d + random.choice(["生", "まで", "現在", "付", "から"])
        return d

    def amount(self):
        a = self._amount()
        if random.random() < 0.5:
            return random.choice(["ご請求金額", "合計", "小計", "消費税", "税込合計", "お支払金額", "単価",
                                  "金額", "消費税(10%)", "源泉徴収税額"]) + random.choice(["：", " ", "　", ""]) + a
        return a

    def bank(self):
        b = random.choice(BANKS) + random.choice(["銀行", "信用金庫", "信用組合", "銀行"])
        br = random.choice(self.v.city + self.v.town)[:4] + "支店"
        kind = random.choice(["普通", "当座", "普通預金", "当座預金"])
        acct = _maybe_fw(_digits(7), 0.2)
        r = random.random()
        if r < 0.5:
            return f"{b} {br} {kind} {acct}"
        if r < 0.75:
            # account holder in half-width katakana, as on transfer slips
            s, m = random.choice(self.v.sei)[1], random.choice(self.v.mei)[1]
            import unicodedata
            hw = "".join(_HALF.get(c, c) for c in unicodedata.normalize("NFKC", s + " " + m))
            return random.choice(["口座名義：", "名義 ", "ｶﾌﾞｼｷｶﾞｲｼﾔ ", "ｶ)", ""]) + hw
        return f"口座番号{random.choice(['：', ' '])}{acct}"

    def labelled(self):
        lab = random.choice(LABELS)
        val = random.choice([lambda: _digits(random.randint(4, 12)), self._name, self._company, self._phone,
                             self._date, self._amount, lambda: random.choice(self.v.noun),
                             lambda: _maybe_fw(_digits(4) + " " + _digits(4) + " " + _digits(4), 0.3)])()
        sep = random.choice(["：", ":", " ", "　", "　：", "】", "）"])
        pre = "【" if sep == "】" else ("（" if sep == "）" else "")
        return pre + lab + sep + val

    def sentence(self):
        parts = []
        for _ in range(random.randint(1, 2)):
            t = random.choice(SENT)
            while "{n}" in t:
                t = t.replace("{n}", random.choice(self.v.noun + self.v.verbal), 1)
            t = t.replace("{v}", random.choice(self.v.verbal)).replace("{d}", self._date())
            t = t.replace("{p}", random.choice(["・", "■", "●", "○", "※", "◆", "□", "1.", "(1)", "①"]))
            t = t.replace("{k}", str(random.randint(1, 30)))
            parts.append(t)
        return "".join(parts)

    def ids(self):
        r = random.random()
        if r < 0.3:
            return _maybe_fw(" ".join(_digits(4) for _ in range(3)), 0.3)
        if r < 0.6:
            return "".join(random.choice("ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(random.randint(1, 3))) + \
                random.choice(["-", "", "－"]) + _digits(random.randint(4, 10))
        return "T" + _digits(13)

    def random_chars(self):
        n = random.randint(3, 22)
        r = random.random()
        if r < 0.5:
            pool = self.chars
        elif r < 0.8:
            pool = self.kanji
        else:
            pool = self.kana
        s = "".join(random.choice(pool) for _ in range(n))
        if random.random() < 0.2:
            i = random.randint(1, len(s) - 1)
            s = s[:i] + " " + s[i:]
        return s

    def words(self):
        ws = [random.choice(random.choice([self.v.noun, self.v.verbal, self.v.place, self.v.org,
                                           self.v.proper])) for _ in range(random.randint(1, 5))]
        return random.choice(["", "・", "、", " ", "の"]).join(ws)


_HALF = {}
for _full, _half in zip("アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲンァィゥェォャュョッー",
                        "ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾅﾆﾇﾈﾉﾊﾋﾌﾍﾎﾏﾐﾑﾒﾓﾔﾕﾖﾗﾘﾙﾚﾛﾜｦﾝｧｨｩｪｫｬｭｮｯｰ"):
    _HALF[_full] = _half
for _full, _base in zip("ガギグゲゴザジズゼゾダヂヅデドバビブベボ", "ｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎ"):
    _HALF[_full] = _base + "ﾞ"
for _full, _base in zip("パピプペポ", "ﾊﾋﾌﾍﾎ"):
    _HALF[_full] = _base + "ﾟ"


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    d = [l.rstrip("\n") for l in open(os.path.join(here, "../../assets/ocr/japan_dict.txt"), encoding="utf-8")]
    g = TextGen(d)
    for _ in range(40):
        print(g.line())
