// Throughput of DocumentLoader::decodeText on 10 MB of Shift_JIS and of EUC-JP text, beside
// glibc's iconv converting the same bytes into UTF-16 in the same run. Both make a new text each
// time: iconv writes into a fresh buffer of two bytes per input byte, as decodeText does (on
// virtual machines the first touch of fresh memory can cost as much as the decoding itself).
// iconv's figure into one reused buffer is shown beside it for reference.
// Prints one line: our MB/s, iconv's MB/s and their ratio over both inputs, then the figures per
// encoding.
#include "core/document_loader.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <iconv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace inkshade;

namespace {

constexpr qsizetype kInputBytes = 10 * 1000 * 1000;
constexpr int kRuns = 9;

QByteArray repeatedFixture(const char* name) {
    QFile file(QStringLiteral(INKSHADE_SOURCE_DIR "/tests/fixtures/text/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", name);
        std::exit(1);
    }
    const QByteArray unit = file.readAll();
    QByteArray bytes;
    bytes.reserve(kInputBytes + unit.size());
    while (bytes.size() < kInputBytes) bytes += unit;
    return bytes;
}

// glibc's converter into UTF-16LE (the host order here, as QString holds it).
class Iconv {
public:
    explicit Iconv(const char* from) : cd_(iconv_open("UTF-16LE", from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "iconv_open %s failed\n", from);
            std::exit(1);
        }
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts all of `bytes` into `out` (room for `outSize` bytes); the number of UTF-16 units,
    // or -1 on failure.
    qsizetype convert(const QByteArray& bytes, char* out, size_t outSize) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(bytes.constData());
        size_t inLeft = static_cast<size_t>(bytes.size());
        char* o = out;
        size_t outLeft = outSize;
        if (iconv(cd_, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) return -1;
        return (o - out) / 2;
    }

    // Into a new buffer, left uninitialised like the one decodeText fills.
    qsizetype convertFresh(const QByteArray& bytes) {
        const size_t size = static_cast<size_t>(bytes.size()) * 2;
        std::unique_ptr<char[]> out(new char[size]);
        return convert(bytes, out.get(), size);
    }

private:
    iconv_t cd_;
};

template <typename F>
double bestSeconds(F&& run) {
    double best = 1e9;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

struct Figures {
    double ours;    // seconds for one input
    double theirs;
    double theirsReused;
};

Figures measure(const QByteArray& bytes, const char* iconvName) {
    Iconv peer(iconvName);
    std::vector<char> out(static_cast<size_t>(bytes.size()) * 2);
    // The same text from both, or the comparison means nothing.
    const auto text = DocumentLoader::decodeText(bytes);
    const qsizetype units = peer.convert(bytes, out.data(), out.size());
    if (!text || units != text->size() ||
        std::memcmp(out.data(), text->constData(), static_cast<size_t>(units) * 2) != 0) {
        std::fprintf(stderr, "%s: decodeText and iconv disagree\n", iconvName);
        std::exit(1);
    }
    Figures f{1e9, 1e9, 1e9};
    qsizetype sink = 0;
    // Interleaved so that both see the same machine load and the same allocator.
    for (int round = 0; round < 3; ++round) {
        f.ours = std::min(f.ours, bestSeconds([&] { sink += DocumentLoader::decodeText(bytes)->size(); }));
        f.theirs = std::min(f.theirs, bestSeconds([&] { sink += peer.convertFresh(bytes); }));
        f.theirsReused = std::min(f.theirsReused, bestSeconds([&] { sink += peer.convert(bytes, out.data(), out.size()); }));
    }
    if (sink == 42) std::puts("");
    return f;
}

}  // namespace

int main() {
    const QByteArray sjis = repeatedFixture("sample.cp932.txt");
    const QByteArray euc = repeatedFixture("sample.eucjp.txt");
    const Figures s = measure(sjis, "CP932");
    const Figures e = measure(euc, "EUC-JP");
    const auto mbps = [](qsizetype bytes, double seconds) { return double(bytes) / 1e6 / seconds; };
    const double ours = mbps(sjis.size() + euc.size(), s.ours + e.ours);
    const double theirs = mbps(sjis.size() + euc.size(), s.theirs + e.theirs);
    const double reused = mbps(sjis.size() + euc.size(), s.theirsReused + e.theirsReused);
    std::printf("japanese_codec: decodeText %.0f MB/s, iconv %.0f MB/s, ratio %.2f"
                " (Shift_JIS %.0f vs %.0f, EUC-JP %.0f vs %.0f MB/s, 10 MB each;"
                " iconv into a reused buffer %.0f MB/s, ratio %.2f)\n",
                ours, theirs, ours / theirs, mbps(sjis.size(), s.ours), mbps(sjis.size(), s.theirs),
                mbps(euc.size(), e.ours), mbps(euc.size(), e.theirs), reused, ours / reused);
    return 0;
}
