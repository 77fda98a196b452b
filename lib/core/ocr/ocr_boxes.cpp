#include "core/ocr/ocr_boxes.h"

#include "core/large_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace inkshade {

QString toString(const OcrBox& box) {
    return QStringLiteral("OcrBox(%1,%2,%3,%4)").arg(box.left).arg(box.top).arg(box.right).arg(box.bottom);
}

namespace {

constexpr double kForeground = 0.3;
constexpr int kMinPixels = 20;
constexpr int kMinSide = 6;
constexpr double kGrowth = 1.4;

// Root of entry i, pointing every entry on the walked path straight at it.
std::int32_t findRoot(std::vector<std::int32_t>& parent, std::int32_t i) {
    std::int32_t root = i;
    while (parent[root] != root) root = parent[root];
    while (parent[i] != root) {
        const std::int32_t next = parent[i];
        parent[i] = root;
        i = next;
    }
    return root;
}

// Hangs the root of `current` under the root of `neighbour`.
void unite(std::vector<std::int32_t>& parent, std::int32_t current, std::int32_t neighbour) {
    const std::int32_t a = findRoot(parent, current);
    const std::int32_t b = findRoot(parent, neighbour);
    if (a != b) parent[a] = b;
}

struct Component {
    std::int64_t count = 0;
    int minX = 0;
    int maxX = 0;
    int minY = 0;
    int maxY = 0;
};

}  // namespace

QList<OcrBox> OcrBoxes::fromProbabilityMap(std::span<const float> map, int mapWidth, int mapHeight,
                                           int pictureWidth, int pictureHeight, double scaleX,
                                           double scaleY) {
    if (mapWidth <= 0 || mapHeight <= 0) return {};
    const std::int64_t size = std::int64_t(mapWidth) * mapHeight;
    if (std::int64_t(map.size()) < size || size > INT32_MAX)
        throw std::invalid_argument("OcrBoxes::fromProbabilityMap: map smaller than its dimensions");
    const auto n = std::int32_t(size);

    // Union-find over one entry per pixel: -1 for background, else a link towards the root.
    // NaN compares false and so stays background.
    std::vector<std::int32_t> parent = largeVector<std::int32_t>(size_t(n), -1);
    for (std::int32_t y = 0, i = 0; y < mapHeight; ++y) {
        for (std::int32_t x = 0; x < mapWidth; ++x, ++i) {
            if (!(double(map[size_t(i)]) > kForeground)) continue;
            parent[size_t(i)] = i;
            if (x > 0 && parent[size_t(i - 1)] >= 0) unite(parent, i, i - 1);
            if (y > 0 && parent[size_t(i - mapWidth)] >= 0) unite(parent, i, i - mapWidth);
        }
    }

    // Statistics per root, components in the order this scan first meets them.
    std::vector<std::int32_t> slot = largeVector<std::int32_t>(size_t(n), -1);
    std::vector<Component> components;
    for (std::int32_t y = 0, i = 0; y < mapHeight; ++y) {
        for (std::int32_t x = 0; x < mapWidth; ++x, ++i) {
            if (parent[size_t(i)] < 0) continue;
            const std::int32_t root = findRoot(parent, i);
            std::int32_t& s = slot[size_t(root)];
            if (s < 0) {
                s = std::int32_t(components.size());
                components.push_back({0, x, x, y, y});
            }
            Component& c = components[size_t(s)];
            ++c.count;
            c.minX = std::min(c.minX, x);
            c.maxX = std::max(c.maxX, x);
            c.minY = std::min(c.minY, y);
            c.maxY = std::max(c.maxY, y);
        }
    }

    QList<OcrBox> boxes;
    for (const Component& c : components) {
        if (c.count < kMinPixels) continue;
        const int w = c.maxX - c.minX + 1;
        const int h = c.maxY - c.minY + 1;
        if (w < kMinSide || h < kMinSide) continue;
        const double area = double(std::int64_t(w) * h);
        const double perimeter = double((std::int64_t(w) + h) * 2);
        const double o = std::round(area * kGrowth / perimeter);  // halves away from zero
        OcrBox box;
        box.left = std::max(0, int(std::floor((c.minX - o) * scaleX)));
        box.top = std::max(0, int(std::floor((c.minY - o) * scaleY)));
        box.right = std::min(pictureWidth, int(std::ceil((c.maxX + o + 1) * scaleX)));
        box.bottom = std::min(pictureHeight, int(std::ceil((c.maxY + o + 1) * scaleY)));
        boxes.append(box);
    }
    std::stable_sort(boxes.begin(), boxes.end(), [](const OcrBox& a, const OcrBox& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return boxes;
}

QList<OcrChar> OcrBoxes::decodeCtc(std::span<const double> scores, int classCount,
                                   const QStringList& dictionary, int steps, double width) {
    if (steps <= 0 || classCount <= 0) return {};
    if (std::int64_t(scores.size()) < std::int64_t(steps) * classCount)
        throw std::invalid_argument("OcrBoxes::decodeCtc: fewer scores than steps x classes");
    const double stepWidth = width / steps;

    // Each character with the centre of its run of equal classes, in pixels.
    QList<OcrChar> chars;
    QList<double> centres;
    int previous = -1;
    int runStart = 0;
    auto closeRun = [&](int end) {
        if (centres.size() < chars.size()) centres.append(stepWidth * (runStart + end) / 2.0);
    };
    for (int t = 0; t < steps; ++t) {
        const double* row = scores.data() + size_t(t) * size_t(classCount);
        int k = 0;
        double best = row[0];
        for (int c = 1; c < classCount; ++c) {
            if (row[c] > best) {  // strictly greater; NaN never wins
                best = row[c];
                k = c;
            }
        }
        if (k != previous) {
            closeRun(t);
            if (k != 0 && k < dictionary.size()) {
                chars.append(OcrChar{dictionary[k], 0, 0});
                runStart = t;
            }
        }
        previous = k;
    }
    closeRun(steps);

    // A character reaches from the boundary with the previous one to the boundary with the next,
    // halfway between their centres; the first starts at the line's left edge, the last ends at its
    // right edge.
    for (qsizetype j = 0; j < chars.size(); ++j) {
        chars[j].x0 = j == 0 ? 0 : (centres[j - 1] + centres[j]) / 2;
        chars[j].x1 = j + 1 == chars.size() ? width : (centres[j] + centres[j + 1]) / 2;
    }
    return chars;
}

}  // namespace inkshade
