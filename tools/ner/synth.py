"""Synthetic Japanese business documents with labelled persons, organizations and places.

Every generator draws names from one set of pools (train or test), so the held-out documents
use only names that training never saw."""
import random

PREFS = ("北海道 青森県 岩手県 宮城県 秋田県 山形県 福島県 茨城県 栃木県 群馬県 埼玉県 千葉県 東京都 神奈川県 新潟県 富山県 石川県 "
         "福井県 山梨県 長野県 岐阜県 静岡県 愛知県 三重県 滋賀県 京都府 大阪府 兵庫県 奈良県 和歌山県 鳥取県 島根県 岡山県 広島県 "
         "山口県 徳島県 香川県 愛媛県 高知県 福岡県 佐賀県 長崎県 熊本県 大分県 宮崎県 鹿児島県 沖縄県").split()
CITIES = ("札幌市中央区 仙台市青葉区 さいたま市大宮区 千葉市美浜区 横浜市西区 横浜市港北区 川崎市中原区 相模原市 新潟市 静岡市葵区 浜松市 "
          "名古屋市中区 名古屋市千種区 京都市下京区 大阪市北区 大阪市中央区 堺市 神戸市中央区 岡山市北区 広島市中区 北九州市小倉北区 "
          "福岡市博多区 熊本市 千代田区 中央区 港区 新宿区 渋谷区 品川区 世田谷区 豊島区 文京区 台東区 江東区 大田区 練馬区 八王子市 "
          "町田市 立川市 武蔵野市 つくば市 宇都宮市 前橋市 高崎市 金沢市 富山市 長野市 松本市 岐阜市 津市 大津市 奈良市 和歌山市 姫路市 "
          "松山市 高松市 那覇市 鹿児島市 宮崎市 大分市 長崎市 佐賀市 山口市 鳥取市 松江市 徳島市 高知市 青森市 盛岡市 秋田市 山形市 福島市 "
          "水戸市 甲府市 福井市 郡山市 いわき市 豊田市 岡崎市 一宮市 四日市市 吹田市 豊中市 枚方市 西宮市 尼崎市 船橋市 柏市 市川市 川口市 所沢市").split()
LEGAL_PRE = ["株式会社", "株式会社", "株式会社", "有限会社", "合同会社", "一般社団法人", "公益財団法人", "一般財団法人", "医療法人社団",
             "社会福祉法人", "学校法人", "特定非営利活動法人", "NPO法人", "(株)", "（株）", "㈱", "（有）"]
LEGAL_POST = ["株式会社", "株式会社", "株式会社", "有限会社", "合同会社", "(株)", "（株）", "㈱", "ホールディングス株式会社",
              "グループ", "Co., Ltd.", "Inc."]
INDUSTRY = ("商事 物産 建設 工業 製作所 電機 電気 電子 化学 製薬 食品 運輸 物流 不動産 システムズ ソリューションズ テクノロジー 技研 "
            "精機 産業 興業 印刷 通信 ホールディングス コンサルティング 工務店 設計事務所 保険 証券 リース 倉庫 観光 交通 住宅 "
            "エンジニアリング ネットワークス サービス 商会 総業 製菓 酒造 水産 農園 メディカル ファーマ デザイン 企画 出版 ").split()
UNIV_SUF = ["大学", "大学", "工業大学", "女子大学", "医科大学", "大学大学院", "短期大学"]
SCHOOL_SUF = ["高等学校", "高校", "中学校", "小学校", "専門学校", "工業高等学校", "商業高等学校"]
FACIL_SUF = ["病院", "総合病院", "クリニック", "市民病院", "センター", "ホール", "会館", "ビル", "タワー", "記念館", "体育館",
             "公民館", "図書館", "市民会館", "工場", "研究所", "倉庫", "物流センター"]
GOV = ["市役所", "区役所", "町役場", "県庁", "税務署", "法務局", "労働基準監督署", "警察署", "年金事務所", "市教育委員会"]
BANK = ["銀行", "信用金庫", "信用組合", "銀行", "銀行"]
HONOR = ["様", "様", "様", "殿", "さん", "氏", "先生", "くん", "君", "ちゃん"]
TITLES = ["部長", "課長", "係長", "社長", "専務", "常務", "主任", "室長", "所長", "支店長", "教授", "弁護士", "税理士", "先生"]
POSTS = ["代表取締役", "代表取締役社長", "取締役", "営業部長", "総務部長", "人事部 課長", "経理担当", "理事長", "院長", "担当",
         "営業部", "総務課", "人事課", "法務部", "開発部 主任", "購買部", "管理本部長", "監査役", "執行役員"]
ITEMS = ["コピー用紙", "トナーカートリッジ", "ノートパソコン", "保守サービス", "システム開発費", "コンサルティング料", "交通費",
         "会議室利用料", "印刷費", "ソフトウェアライセンス", "配送料", "人件費", "デザイン費", "サーバー利用料", "事務用品"]
RELATION = ["父", "母", "配偶者", "妻", "夫", "兄", "姉", "長男", "長女", "本人"]
FULL = str.maketrans("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-()",
                     "０１２３４５６７８９ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ－（）")


class Doc:
    def __init__(self):
        self.parts, self.ents, self.n = [], [], 0

    def add(self, text, typ=None):
        if typ and text:
            self.ents.append((self.n, self.n + len(text), typ))
        self.parts.append(text)
        self.n += len(text)
        return self

    def __call__(self, *items):
        """items: text or (text, type) or Doc-fragments [(text, type), ...]."""
        for it in items:
            if isinstance(it, tuple):
                self.add(*it)
            elif isinstance(it, list):
                self(*it)
            else:
                self.add(it)
        return self

    def result(self):
        return {"text": "".join(self.parts), "entities": self.ents}


class Gen:
    def __init__(self, pools, seed):
        self.p = pools
        self.r = random.Random(seed)

    # -- small helpers
    def c(self, seq):
        return self.r.choice(seq)

    def pick(self, pool):
        v = self.p[pool]
        return self.r.choice(v)

    def num(self, s):
        return s.translate(FULL) if self.r.random() < 0.4 else s

    def digits(self, n):
        return "".join(self.c("0123456789") for _ in range(n))

    def date(self):
        y, m, d = self.r.randint(1950, 2030), self.r.randint(1, 12), self.r.randint(1, 28)
        k = self.r.random()
        if k < 0.4:
            return self.num("%d年%d月%d日" % (y, m, d))
        if k < 0.6:
            return "令和%d年%d月%d日" % (self.r.randint(1, 9), m, d)
        if k < 0.8:
            return self.num("%d/%02d/%02d" % (y, m, d))
        return self.num("%d年%d月" % (y, m))

    def sp(self):
        return self.c(["", "", " ", "　", "　"])

    # -- entities (return list of (text, type) fragments or strings)
    def surname(self):
        e = self.pick("surname" if self.r.random() < 0.75 else "surname_x")
        return e

    def given(self):
        return self.pick("given" if self.r.random() < 0.75 else "given_x")

    def person(self, allow_short=True):
        """Returns (surface, reading) of a person's name."""
        k = self.r.random()
        if k < 0.72:
            s, g = self.surname(), self.given()
            sep = self.sp()
            return s[0] + sep + g[0], s[1] + self.c([" ", "　", ""]) + g[1]
        if k < 0.82 and allow_short:
            s = self.surname()
            return s[0], s[1]
        if k < 0.95:
            g, s = self.pick("kata_given"), self.pick("kata_surname")
            sep = self.c(["・", "・", " ", "　", "＝", ""])
            if self.r.random() < 0.2:
                return s + self.c([" ", "　"]) + g, ""
            return g + sep + s, ""
        g, s = self.pick("romaji_given"), self.pick("romaji_surname")
        return self.c([g + " " + s, s + " " + g, g + " " + s.upper(), s.upper() + " " + g]), ""

    def kana_reading(self, reading):
        if not reading:
            return reading
        if self.r.random() < 0.5:
            return "".join(chr(ord(c) + 0x60) if "ぁ" <= c <= "ゖ" else c for c in reading)
        return reading

    def org_core(self):
        k = self.r.random()
        if k < 0.3:
            return self.pick("org")
        if k < 0.5:
            return self.surname()[0] + self.c(INDUSTRY)
        if k < 0.7:
            return self.pick("kata_word") + self.c(INDUSTRY)
        if k < 0.85:
            return self.place_word() + self.c(INDUSTRY)
        return self.c(["", "", "ニュー", "グローバル", "ジャパン", "日本", "東日本", "アジア"]) + \
            "".join(self.c("ABCDEFGHJKMNPRSTUVWXYZ") for _ in range(self.r.randint(2, 4))) + self.c(INDUSTRY)

    def company(self):
        core = self.org_core()
        k = self.r.random()
        if k < 0.45:
            return self.c(LEGAL_PRE) + self.c(["", "", "", " ", "　"]) + core
        if k < 0.85:
            return core + self.c(LEGAL_POST)
        return core

    def org(self):
        k = self.r.random()
        if k < 0.55:
            return self.company()
        if k < 0.7:
            return self.place_word() + self.c(UNIV_SUF)
        if k < 0.8:
            return self.place_word() + self.c(BANK)
        if k < 0.9:
            return self.city_name() + self.c(GOV)
        return self.pick("org")

    def place_word(self):
        w = self.pick("place")
        return w

    def city_name(self):
        k = self.r.random()
        if k < 0.5:
            return self.c(CITIES)
        if k < 0.6:
            return self.pick("city")
        return self.place_word() + self.c(["市", "市", "町", "村", "区", "郡"])

    def town(self):
        return self.place_word() + self.c(["", "", "", "町", "一丁目", "二丁目", "三丁目", "本町", "台", "が丘"])

    def address(self):
        """Address fragments; the place part through house numbers is one LOC span."""
        k = self.r.random()
        parts = []
        if k < 0.85:
            parts.append(self.c(PREFS))
        parts.append(self.city_name())
        parts.append(self.town())
        a, b, c = self.r.randint(1, 9), self.r.randint(1, 40), self.r.randint(1, 30)
        nk = self.r.random()
        if nk < 0.35:
            parts.append(self.num("%d-%d-%d" % (a, b, c)))
        elif nk < 0.6:
            parts.append(self.num("%d丁目%d番%d号" % (a, b, c)))
        elif nk < 0.75:
            parts.append("%s丁目%d番地" % ("一二三四五六七八九"[a - 1], b))
        elif nk < 0.9:
            parts.append(self.num("%d番地%d" % (b * 7, c)))
        else:
            parts.append(self.num("%d-%d" % (b, c)))
        out = [("".join(parts), "LOC")]
        if self.r.random() < 0.35:
            out.append(self.c([" ", "　", ""]))
            out.append((self.c([self.pick("kata_word"), self.surname()[0], self.place_word()]) +
                        self.c(["ビル", "ビルディング", "マンション", "ハイツ", "コーポ", "タワー", "レジデンス"]), "LOC"))
            out.append(self.num(self.c([" %dF" % self.r.randint(1, 30), "%d階" % self.r.randint(1, 30),
                                        " %d号室" % self.r.randint(101, 1208), ""])))
        return out

    def facility(self):
        k = self.r.random()
        if k < 0.35:
            return self.place_word() + self.c(SCHOOL_SUF)
        if k < 0.5:
            return self.c(["県立", "市立", "私立", ""]) + self.place_word() + self.c(SCHOOL_SUF)
        if k < 0.75:
            return self.place_word() + self.c(FACIL_SUF)
        if k < 0.9:
            return self.pick("station")
        return self.surname()[0] + self.c(["病院", "クリニック", "医院", "歯科医院", "記念病院"])

    def postal(self):
        return self.num("〒%s-%s" % (self.digits(3), self.digits(4)))

    def tel(self):
        return self.num("%s-%s-%s" % (self.c(["03", "06", "045", "052", "092", "011", "090", "080"]), self.digits(4), self.digits(4)))

    def email(self, reading=""):
        user = self.c(["info", "sales", "contact", "t.yamada", "office", "support", "k-sato", "hr"])
        return "%s@%s.%s" % (user, self.c(["example", "sample", "corp", "mail"]), self.c(["co.jp", "jp", "com", "ne.jp"]))

    def honor(self):
        return self.c(HONOR)

    # -- documents
    def letter(self):
        d = Doc()
        rp, _ = self.person()
        sp, _ = self.person(False)
        rc, sc = self.org(), self.company()
        d(self.c(["", self.date() + "\n"]), (rc, "ORG"), self.c(["\n", " ", "　"]), self.c(POSTS + [""]), self.sp(),
          (rp, "PER"), self.c([" 様", "様", "　様", " 殿", "殿", "様"]), "\n\n")
        d(self.postal(), " ", self.address(), "\n", (sc, "ORG"), "\n", self.c(POSTS), self.sp(), (sp, "PER"), "\n")
        d("TEL ", self.tel(), "\n\n", self.c(["拝啓", "拝啓　", "前略", "謹啓"]), self.c(["時下ますますご清栄のこととお慶び申し上げます。",
                                                                                    "貴社ますますご盛栄のこととお喜び申し上げます。",
                                                                                    "平素は格別のご高配を賜り、厚く御礼申し上げます。"]))
        for _ in range(self.r.randint(1, 3)):
            d(self.sentence())
        d("\n", self.c(["敬具", "草々", "敬白"]), "\n")
        return d

    def sentence(self):
        """One body sentence with entities in business or news style."""
        k = self.r.randint(0, 17)
        p, _ = self.person()
        s = self.surname()[0]
        if k == 0:
            return ["さて、このたび弊社", self.c(["", "の"]), (self.place_word() + self.c(["支店", "営業所", "工場"]), "LOC"),
                    "を", self.c(["移転", "開設", "新設"]), "いたしました。"]
        if k == 1:
            return ["つきましては、弊社の", (p, "PER"), "が", self.c(["ご挨拶に伺います。", "担当いたします。", "ご説明に上がります。"])]
        if k == 2:
            return [(self.company(), "ORG"), "の", (p, "PER"), self.c(["様", "氏", "さん"]), "より", self.c(["ご紹介いただきました。", "ご連絡がありました。", "資料を受領しました。"])]
        if k == 3:
            return ["会場は", (self.facility(), "LOC"), "（", self.address(), "）です。"]
        if k == 4:
            return [(s, "PER"), self.c(TITLES), "に", self.c(["確認しました。", "報告します。", "一任する。", "お問い合わせください。"])]
        if k == 5:
            return [(p, "PER"), "は", (self.place_word(), "LOC"), "出身で、", (self.org(), "ORG"), "に", self.c(["勤務している。", "入社した。", "所属する。"])]
        if k == 6:
            return ["ご不明な点は、担当の", (p, "PER"), self.c(["まで", "までお問い合わせください。", "へご連絡ください。"]), "（", self.tel(), "）"]
        if k == 7:
            return [(self.org(), "ORG"), "と", (self.org(), "ORG"), "は", self.date(), "に業務提携を", self.c(["締結した。", "発表しました。"])]
        if k == 8:
            return ["先日は", (self.city_name(), "LOC"), "までお越しいただき、ありがとうございました。"]
        if k == 9:
            return [self.c(["新製品の", "次回の", "今回の"]), self.pick("kata_word"), self.c(["について", "の件で"]), "、", (p, "PER"), "より説明があった。"]
        if k == 10:
            return [(p, "PER"), "（", (self.org(), "ORG"), "）が", (self.facility(), "LOC"), "で講演した。"]
        if k == 11:
            return ["今後とも", (self.company(), "ORG"), "をよろしくお願い申し上げます。"]
        if k == 12:
            return ["振込先：", (self.place_word() + self.c(BANK), "ORG"), " ", (self.place_word() + "支店", "LOC"), " 普通 ", self.num(self.digits(7))]
        if k == 13:
            return [self.pick("kata_word"), "と", self.pick("kata_word"), "の在庫を確認し、", (self.city_name(), "LOC"), "の倉庫へ発送します。"]
        if k == 14:
            return ["お客様各位", "\n", "平素より", (self.company(), "ORG"), "をご利用いただき誠にありがとうございます。"]
        if k == 15:
            return [(p, "PER"), self.honor(), "、", self.c(["お疲れ様です。", "いつもお世話になっております。", "ご確認をお願いします。"])]
        if k == 16:
            return ["本件は", (self.c(PREFS), "LOC"), "と", (self.city_name(), "LOC"), "の共同事業です。"]
        return [(p, "PER"), "と", (self.person()[0], "PER"), "が", self.c(["出席した。", "面談を行った。", "合意した。"])]

    def contract(self):
        d = Doc()
        a, b = self.company(), self.org()
        title = self.c(["業務委託契約書", "秘密保持契約書", "売買基本契約書", "賃貸借契約書", "労働契約書", "取引基本契約書"])
        d(title, "\n\n", (a, "ORG"), "（以下「甲」という。）と", (b, "ORG"), "（以下「乙」という。）は、")
        d(self.c(["次のとおり契約を締結する。", "以下の条件で本契約を締結する。"]), "\n")
        for i in range(self.r.randint(2, 4)):
            d(self.num("第%d条" % (i + 1)), self.c(["（目的）", "（委託業務）", "（秘密保持）", "（契約期間）", "（支払）"]), "\n")
            d(self.c(["甲は乙に対し、", "乙は、", "本契約の期間は、"]), self.c(["次の業務を委託する。", "善良な管理者の注意をもって業務を行う。",
                                                                      self.date() + "から1年間とする。"]), "\n")
            if self.r.random() < 0.3:
                d(self.sentence(), "\n")
        d("\n", self.date(), "\n\n")
        for who, org in (("甲", a), ("乙", b)):
            d(who, "　住所 ", self.address(), "\n", "　　 ", (org, "ORG"), "\n　　 ", self.c(POSTS), self.sp(), (self.person(False)[0], "PER"), self.c(["　印", " ㊞", "", "（印）"]), "\n")
        return d

    def invoice(self):
        d = Doc()
        cust, own = self.org(), self.company()
        d(self.c(["請求書", "御請求書", "見積書", "納品書", "領収書"]), "\n", "No. ", self.num(self.digits(6)), "\n", "発行日 ", self.date(), "\n\n")
        d((cust, "ORG"), self.c([" 御中", "御中", "　御中", " 様"]), "\n")
        if self.r.random() < 0.5:
            d(self.c(POSTS), " ", (self.person()[0], "PER"), " 様\n")
        d("\n", (own, "ORG"), "\n", self.postal(), " ", self.address(), "\n", "TEL ", self.tel(), "\n")
        d("担当：", (self.person()[0], "PER"), "\n\n")
        for _ in range(self.r.randint(1, 4)):
            d(self.c(ITEMS), " ", self.num(str(self.r.randint(1, 50))), " ", self.num("{:,}".format(self.r.randint(1, 900) * 100)), "円\n")
        d("合計 ", self.num("{:,}".format(self.r.randint(10, 9000) * 100)), "円（税込）\n")
        d("お振込先：", (self.place_word() + self.c(BANK), "ORG"), " ", (self.place_word() + "支店", "LOC"), " 普通 ", self.num(self.digits(7)), "\n")
        d("口座名義：", self.c([self.kana_reading(self.r.choice(self.p["surname"])[1]), self.pick("kata_word")]), "\n")
        return d

    def minutes(self):
        d = Doc()
        org = self.company()
        d(self.c(["議事録", "会議録", "打合せ記録", "定例会議 議事録"]), "\n", "日時：", self.date(), " ", self.num("%d:00" % self.r.randint(9, 18)), "\n")
        d("場所：", self.c([[(org, "ORG"), " 本社 ", self.c(["会議室A", "第一会議室", "大会議室"])], [(self.facility(), "LOC")], ["オンライン"]]), "\n")
        d("出席者：")
        for i in range(self.r.randint(2, 6)):
            if i:
                d(self.c(["、", "，", " ", "　"]))
            p, _ = self.person()
            if self.r.random() < 0.3:
                d((p, "PER"), "（", (self.company(), "ORG"), "）")
            else:
                d((p, "PER"), self.c(["", "", self.c(TITLES)]))
        d("\n", "議題：", self.c(["予算について", "新規案件の進捗", "人事異動", "システム更改"]), "\n")
        for _ in range(self.r.randint(2, 5)):
            d(self.c(["・", "1. ", "- ", ""]), self.sentence(), "\n")
        d("以上\n", "記録：", (self.person()[0], "PER"), "\n")
        return d

    def resume(self):
        d = Doc()
        s, g = self.surname(), self.given()
        sep = self.sp()
        d("履歴書\n", self.date(), "現在\n")
        d(self.c(["ふりがな", "フリガナ"]), self.c(["　", " ", "："]), (self.kana_reading(s[1] + " " + g[1]), "PER"), "\n")
        d("氏名", self.c(["　", " ", "："]), (s[0] + sep + g[0], "PER"), "\n")
        d("生年月日　", self.date(), "生（満", self.num(str(self.r.randint(18, 65))), "歳）\n")
        d("現住所　", self.postal(), "\n", self.address(), "\n", "電話　", self.tel(), "\n", "E-mail　", self.email(), "\n")
        d("学歴\n")
        for suf in ("中学校", "高等学校"):
            d(self.date(), "　", (self.c(["", "県立", "市立", "私立"]) + self.place_word() + self.c([suf, suf, "高校" if suf == "高等学校" else suf]), "LOC"), " ", self.c(["入学", "卒業"]), "\n")
        d(self.date(), "　", (self.place_word() + self.c(UNIV_SUF), "ORG"), self.c([" 経済学部", " 工学部", " 文学部", ""]), " 卒業\n職歴\n")
        for _ in range(self.r.randint(1, 3)):
            d(self.date(), "　", (self.company(), "ORG"), " ", self.c(["入社", "退社", "入社 営業部配属", "一身上の都合により退社"]), "\n")
        d("資格　", self.c(["普通自動車第一種運転免許", "日商簿記2級", "TOEIC 800点", "基本情報技術者"]), "\n")
        return d

    def form(self):
        d = Doc()
        d(self.c(["申込書", "入会申込書", "変更届", "届出書", "アンケート", "お問い合わせフォーム", "緊急連絡先カード"]), "\n")
        p, rd = self.person(False)
        d(self.c(["氏名", "お名前", "申請者氏名", "ご氏名"]), self.c(["：", ": ", "　", "（"]), (p, "PER"), "\n")
        if rd:
            d(self.c(["フリガナ", "ふりがな"]), "：", (self.kana_reading(rd), "PER"), "\n")
        d("住所：", self.postal(), " ", self.address(), "\n")
        d("電話番号：", self.tel(), "\n")
        if self.r.random() < 0.7:
            d(self.c(["勤務先", "会社名", "所属"]), "：", (self.org(), "ORG"), "\n")
        if self.r.random() < 0.5:
            d("緊急連絡先：", (self.person(False)[0], "PER"), "（続柄：", self.c(RELATION), "）", self.tel(), "\n")
        if self.r.random() < 0.4:
            d("最寄り駅：", (self.pick("station"), "LOC"), "\n")
        if self.r.random() < 0.4:
            d("備考：", self.sentence(), "\n")
        return d

    def mail(self):
        d = Doc()
        rc = self.org()
        rp = self.person()[0]
        d((rc, "ORG"), "\n", self.c(["", self.c(POSTS) + " "]), (rp, "PER"), self.c(["様", " 様", "さん"]), "\n\n")
        d("いつもお世話になっております。", (self.company(), "ORG"), "の", (self.surname()[0], "PER"), "です。\n")
        for _ in range(self.r.randint(1, 3)):
            d(self.sentence(), "\n")
        d("よろしくお願いいたします。\n\n", "――――――――――\n", (self.company(), "ORG"), "\n", (self.person(False)[0], "PER"), "\n", self.address(), "\n", "Mail: ", self.email(), "\n")
        return d

    def prose(self):
        d = Doc()
        for _ in range(self.r.randint(1, 5)):
            d(self.sentence())
        return d

    KINDS = ["letter", "contract", "invoice", "minutes", "resume", "form", "mail", "prose"]

    def document(self, kind=None):
        kind = kind or self.c(self.KINDS)
        return dict(getattr(self, kind)().result(), kind=kind)


if __name__ == "__main__":
    import json
    import sys
    sys.path.insert(0, __import__("os").path.dirname(__file__))
    from names import collect, split
    tr, te = split(collect())
    g = Gen(tr, 1)
    for k in Gen.KINDS:
        doc = g.document(k)
        print("=====", k)
        print(doc["text"])
        print([(doc["text"][a:b], t) for a, b, t in doc["entities"]])
