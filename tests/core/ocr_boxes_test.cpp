#include "core/ocr/ocr_boxes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace inkshade;

namespace {

// A probability map of w x h, all 0, with the given cells set.
struct Map {
    int w;
    int h;
    std::vector<float> v;
    Map(int width, int height) : w(width), h(height), v(size_t(width) * size_t(height), 0.0f) {}
    void set(int x, int y, float p = 1.0f) { v[size_t(y) * size_t(w) + size_t(x)] = p; }
    void fill(int x0, int y0, int x1, int y1, float p = 1.0f) {  // inclusive corners
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y, p);
    }
    QList<OcrBox> boxes(double sx = 1, double sy = 1, int pw = -1, int ph = -1) const {
        return OcrBoxes::fromProbabilityMap(v, w, h, pw < 0 ? int(w * sx) + 1000 : pw,
                                            ph < 0 ? int(h * sy) + 1000 : ph, sx, sy);
    }
};

// The box one component spanning the given inclusive corners yields at scale 1 without clamping.
OcrBox grown(int minX, int minY, int maxX, int maxY, int o) {
    return OcrBox{minX - o, minY - o, maxX + o + 1, maxY + o + 1};
}

}  // namespace

TEST(OcrBoxes, TextForm) {
    EXPECT_EQ(toString(OcrBox{0, 47, 25, 59}), QStringLiteral("OcrBox(0,47,25,59)"));
    EXPECT_EQ(toString(OcrBox{-1, 2, 3, 4}), QStringLiteral("OcrBox(-1,2,3,4)"));
}

TEST(OcrBoxes, ForegroundThreshold) {
    const float justAbove = 0.3f;  // the float nearest 0.3 lies above the double 0.3
    ASSERT_GT(double(justAbove), 0.3);
    const struct {
        float p;
        bool kept;
    } rows[] = {
        {justAbove, true},
        {std::nextafter(justAbove, 0.0f), false},
        {0.29f, false},
        {0.0f, false},
        {std::numeric_limits<float>::quiet_NaN(), false},
        {std::numeric_limits<float>::infinity(), true},
        {1.0f, true},
    };
    for (const auto& row : rows) {
        Map m(40, 40);
        m.fill(10, 10, 19, 19, row.p);
        EXPECT_EQ(m.boxes().size(), row.kept ? 1 : 0) << row.p;
    }
}

TEST(OcrBoxes, SizeLimits) {
    // 19 pixels: a 6 x 6 outline missing one pixel; the full 20-pixel outline is kept.
    Map outline(40, 40);
    for (int i = 0; i < 6; ++i) {
        outline.set(10 + i, 10);
        outline.set(10 + i, 15);
        outline.set(10, 10 + i);
        outline.set(15, 10 + i);
    }
    EXPECT_EQ(outline.boxes().size(), 1);
    outline.set(12, 15, 0.0f);  // the bottom edge still joins through its other pixels
    Map nineteen = outline;
    EXPECT_TRUE(nineteen.boxes().isEmpty());

    const struct {
        int w, h;
        bool kept;
    } rows[] = {
        {5, 30, false},   // 150 pixels but 5 wide
        {30, 5, false},   // 5 high
        {6, 6, true},     // 36 pixels
        {6, 4, false},
        {4, 5, false},    // 20 pixels, too small either way
        {20, 1, false},
    };
    for (const auto& row : rows) {
        Map m(60, 60);
        m.fill(10, 10, 10 + row.w - 1, 10 + row.h - 1);
        EXPECT_EQ(m.boxes().size(), row.kept ? 1 : 0) << row.w << "x" << row.h;
    }
}

TEST(OcrBoxes, GrowthRoundsHalvesAwayFromZero) {
    const struct {
        int w, h, o;
    } rows[] = {
        {20, 6, 3},  // 168 / 52 = 3.23
        {10, 10, 4}, // exactly 3.5
        {6, 30, 3},  // 252 / 72 lies just below 3.5 in double precision
        {30, 6, 3},
        {6, 6, 2},   // 50.4 / 24 = 2.1
        {7, 7, 2},   // 68.6 / 28 = 2.45
        {100, 40, 20}, // 5600 / 280 = 20
    };
    for (const auto& row : rows) {
        Map m(300, 300);
        m.fill(100, 100, 100 + row.w - 1, 100 + row.h - 1);
        const QList<OcrBox> boxes = m.boxes();
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], grown(100, 100, 100 + row.w - 1, 100 + row.h - 1, row.o))
            << row.w << "x" << row.h << " " << toString(boxes[0]).toStdString();
    }
}

TEST(OcrBoxes, ScalingAndClamping) {
    // 20 x 6 over columns 2..21 and rows 50..55, growth 3.
    Map m(30, 70);
    m.fill(2, 50, 21, 55);
    EXPECT_EQ(m.boxes(1, 1, 25, 59), (QList<OcrBox>{{0, 47, 25, 59}}));
    EXPECT_EQ(m.boxes(1, 1, 24, 58), (QList<OcrBox>{{0, 47, 24, 58}}));
    // Left and top floor, right and bottom ceil after scaling: (2-3)*1.5 = -1.5 -> 0,
    // (50-3)*1.5 = 70.5 -> 70, (21+3+1)*1.5 = 37.5 -> 38, (55+3+1)*1.5 = 88.5 -> 89.
    EXPECT_EQ(m.boxes(1.5, 1.5, 1000, 1000), (QList<OcrBox>{{0, 70, 38, 89}}));
    // Different scales per axis: x * 3.09375 (1785/576), y * 0.5.
    EXPECT_EQ(m.boxes(3.09375, 0.5, 1000, 1000),
              (QList<OcrBox>{{0, 23, int(std::ceil(25 * 3.09375)), 30}}));
}

TEST(OcrBoxes, FourConnectivity) {
    // Two 6 x 6 blocks touching only at a corner stay two components.
    Map diagonal(40, 40);
    diagonal.fill(5, 5, 10, 10);
    diagonal.fill(11, 11, 16, 16);
    EXPECT_EQ(diagonal.boxes(), (QList<OcrBox>{grown(5, 5, 10, 10, 2), grown(11, 11, 16, 16, 2)}));

    // A U shape: both arms start as separate components and join at the bottom row, so the
    // later union must merge two existing roots.
    Map u(40, 40);
    u.fill(5, 5, 7, 20);
    u.fill(15, 5, 17, 20);
    u.fill(5, 21, 17, 23);
    const QList<OcrBox> ub = u.boxes();
    ASSERT_EQ(ub.size(), 1);
    const int o = int(std::round(13.0 * 19 * 1.4 / ((13 + 19) * 2)));
    EXPECT_EQ(ub[0], grown(5, 5, 17, 23, o));

    // A staircase joined only through edges: one component.
    Map stairs(60, 60);
    for (int i = 0; i < 10; ++i) stairs.fill(5 + 3 * i, 5 + i, 8 + 3 * i, 5 + i);
    EXPECT_EQ(stairs.boxes().size(), 1);

    // Touching along a vertical edge joins.
    Map edge(40, 40);
    edge.fill(5, 5, 10, 10);
    edge.fill(11, 8, 16, 13);
    EXPECT_EQ(edge.boxes().size(), 1);
}

TEST(OcrBoxes, ReadingOrder) {
    // Components are met by their topmost pixel, but the boxes are ordered by their grown top,
    // then by left.
    Map m(300, 200);
    m.fill(100, 10, 105, 15);  // met first; 6 x 6 grows by 2
    m.fill(120, 12, 219, 51);  // met second; 100 x 40 grows by 20, its top clamped to 0
    m.fill(150, 90, 155, 95);  // met third; grows by 2 to top 88
    m.fill(10, 92, 19, 101);   // met last; 10 x 10 grows by 4 to top 88 too, further left
    EXPECT_EQ(m.boxes(1, 1, 300, 200), (QList<OcrBox>{{100, 0, 240, 72},
                                                      grown(100, 10, 105, 15, 2),
                                                      grown(10, 92, 19, 101, 4),
                                                      grown(150, 90, 155, 95, 2)}));
}

TEST(OcrBoxes, EmptyAndDegenerateMaps) {
    EXPECT_TRUE(OcrBoxes::fromProbabilityMap({}, 0, 0, 10, 10, 1, 1).isEmpty());
    Map all(32, 32);
    all.fill(0, 0, 31, 31);
    // One component covering the map, grown beyond it and clamped to the picture.
    EXPECT_EQ(all.boxes(2, 2, 64, 64), (QList<OcrBox>{{0, 0, 64, 64}}));
}

TEST(OcrBoxes, CtcCollapsing) {
    const QStringList dict{u"<blank>"_qs, "a", "b", "c", "d", "e", "f", "g"};
    const auto decode = [&](const std::vector<int>& classes, double width, int classCount = 8) {
        std::vector<double> scores(classes.size() * size_t(classCount), 0.0);
        for (size_t t = 0; t < classes.size(); ++t) scores[t * size_t(classCount) + size_t(classes[t])] = 1.0;
        return OcrBoxes::decodeCtc(scores, classCount, dict, int(classes.size()), width);
    };
    // Runs centred at 20, 45 and 60: boundaries halfway between them, the line's edges outside.
    EXPECT_EQ(decode({0, 5, 5, 0, 5, 7, 7}, 70),
              (QList<OcrChar>{{"e", 0, 32.5}, {"e", 32.5, 52.5}, {"g", 52.5, 70}}));
    const struct {
        std::vector<int> classes;
        QString text;
    } rows[] = {
        {{}, ""},
        {{0, 0, 0}, ""},
        {{1, 1, 1}, "a"},
        {{1, 2, 1}, "aba"},
        {{1, 0, 1}, "aa"},
        {{3, 3, 0, 0, 3}, "cc"},
        // Class 9 lies beyond the dictionary: emits nothing but still collapses the run after it.
        {{1, 9, 9, 1}, "aa"},
        {{9, 1}, "a"},
        {{1, 9, 1}, "aa"},
    };
    for (const auto& row : rows) {
        QString text;
        for (const OcrChar& c : decode(row.classes, 100, 10)) text += c.text;
        EXPECT_EQ(text, row.text);
    }
}

TEST(OcrBoxes, CtcArgmaxTiesAndNaN) {
    const QStringList dict{u"<blank>"_qs, "a", "b", "c"};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> step;
        QString text;
    } rows[] = {
        {{0.1, 0.5, 0.5, 0.2}, "a"},  // tie: lowest index
        {{0.1, 0.2, 0.5, 0.5}, "b"},
        {{0.5, 0.5, 0.1, 0.1}, ""},   // tie with the blank: blank
        {{0.1, nan, 0.3, 0.2}, "b"},  // NaN never becomes the best
        {{0.1, 0.2, nan, 0.9}, "c"},
        {{nan, 0.2, 0.9, 0.3}, ""},   // nothing is greater than a NaN that came first
        {{-3, -2, -1, -4}, "b"},      // log-probabilities work alike
    };
    for (const auto& row : rows) {
        const QList<OcrChar> chars = OcrBoxes::decodeCtc(row.step, 4, dict, 1, 10);
        QString text;
        for (const OcrChar& c : chars) text += c.text;
        EXPECT_EQ(text, row.text);
    }
}

TEST(OcrBoxes, CtcExtents) {
    // Characters tile the line: each reaches from halfway between its run's centre and the previous
    // character's to halfway between its centre and the next one's, the first from 0 and the last to
    // the width, however few steps the recognizer fired on.
    const QStringList dict{u"<blank>"_qs, "x", "y"};
    const struct {
        std::vector<int> classes;
        double width;
        QList<OcrChar> chars;
    } rows[] = {
        {{0, 0, 0, 1, 1, 1, 0, 0}, 100, {{"x", 0, 100}}},
        {{1, 0, 0, 0, 2, 0, 0, 0}, 80, {{"x", 0, 25}, {"y", 25, 80}}},
        {{1, 1, 2, 2, 2, 0, 1}, 70, {{"x", 0, 22.5}, {"y", 22.5, 50}, {"x", 50, 70}}},
        // A class beyond the dictionary is no character: its neighbours share its place.
        {{1, 9, 9, 2}, 40, {{"x", 0, 20}, {"y", 20, 40}}},
        {{0, 0, 0, 0}, 40, {}},
    };
    for (const auto& row : rows) {
        std::vector<double> scores(row.classes.size() * 10, 0.0);
        for (size_t t = 0; t < row.classes.size(); ++t) scores[t * 10 + size_t(row.classes[t])] = 1.0;
        EXPECT_EQ(OcrBoxes::decodeCtc(scores, 10, dict, int(row.classes.size()), row.width), row.chars);
    }
}
