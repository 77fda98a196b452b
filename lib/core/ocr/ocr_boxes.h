#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <span>

namespace inkshade {

// One text box in the pixels of the picture the detector was given (x to the right, y downward).
// `right` and `bottom` are exclusive edges.
struct OcrBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    friend bool operator==(const OcrBox&, const OcrBox&) = default;
};

// "OcrBox(left,top,right,bottom)".
QString toString(const OcrBox& box);

// One recognized character of a line: its dictionary entry and its horizontal extent in the
// pixels of the resized line picture.
struct OcrChar {
    QString text;
    double x0 = 0;
    double x1 = 0;

    friend bool operator==(const OcrChar&, const OcrChar&) = default;
};

// The two pure post-processing steps of OCR: text boxes from the detector's probability map, and
// characters from the recognizer's score matrix.
class OcrBoxes {
public:
    // Text boxes of a row-major probability map of mapWidth x mapHeight values (pixel y * mapWidth
    // + x), in picture pixels: each 4-connected component of values above 0.3 with at least 20
    // pixels and at least 6 x 6 extent, grown by its area * 1.4 / perimeter, scaled by scaleX and
    // scaleY and clamped to the picture. Sorted by top, then left.
    // The map must hold at least mapWidth * mapHeight values.
    static QList<OcrBox> fromProbabilityMap(std::span<const float> map, int mapWidth, int mapHeight,
                                            int pictureWidth, int pictureHeight, double scaleX,
                                            double scaleY);

    // Greedy CTC decoding of `steps` time steps of `classCount` scores each (step-major). Class k is
    // dictionary entry k and class 0 is the blank; a character is emitted where a run of one
    // non-blank class begins. Classes beyond the dictionary emit nothing. The characters tile the
    // line: each reaches from halfway between its run's centre and the previous character's to
    // halfway between its centre and the next one's, the first from 0 and the last to `width`, so
    // that each covers its glyph however few steps the recognizer fired on. The scores must hold at
    // least steps * classCount values.
    static QList<OcrChar> decodeCtc(std::span<const double> scores, int classCount,
                                    const QStringList& dictionary, int steps, double width);
};

}  // namespace inkshade
