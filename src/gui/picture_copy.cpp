#include "gui/picture_copy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include <QRunnable>
#include <QThreadPool>

namespace gui {

namespace {

// Below this a copy ends before a helper thread would have woken.
constexpr std::size_t spread_from_bytes = 512 * 1024;
// More threads than this only queue at the memory bus.
constexpr int most_threads = 4;

bool four_byte_rgb(QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
}

// The rows of one copy, handed out in bands to whoever asks first. A helper
// that starts after every band is taken reads only the counter, so the
// pixels may be gone by then.
struct Bands {
    unsigned char* to = nullptr;
    const unsigned char* from = nullptr;
    qsizetype to_stride = 0, from_stride = 0;
    std::size_t row_bytes = 0;
    int rows = 0, rows_per_band = 0, count = 0;
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    void copy_band(int band) {
        const int first = band * rows_per_band, end = std::min(rows, first + rows_per_band);
        for (int y = first; y < end; ++y) std::memcpy(to + y * to_stride, from + y * from_stride, row_bytes);
    }

    void work() {
        for (int band = next.fetch_add(1, std::memory_order_relaxed); band < count;
             band = next.fetch_add(1, std::memory_order_relaxed)) {
            copy_band(band);
            done.fetch_add(1, std::memory_order_release);
            done.notify_one();
        }
    }
};

}  // namespace

bool copy_opaque_rows(QImage& target, QPoint to, const QImage& source, QRect from) {
    if (!four_byte_rgb(target.format()) || !four_byte_rgb(source.format()) || !target.isDetached()) return false;
    from &= source.rect();
    QRect into = QRect(to, from.size()) & target.rect();
    from = QRect(from.topLeft() + (into.topLeft() - to), into.size());
    if (into.isEmpty()) return true;

    auto bands = std::make_shared<Bands>();
    bands->to_stride = target.bytesPerLine();
    bands->from_stride = source.bytesPerLine();
    bands->to = target.bits() + into.top() * bands->to_stride + qsizetype(into.left()) * 4;
    bands->from = source.constBits() + from.top() * bands->from_stride + qsizetype(from.left()) * 4;
    bands->row_bytes = std::size_t(into.width()) * 4;
    bands->rows = into.height();
    const std::size_t bytes = bands->row_bytes * std::size_t(bands->rows);
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = bytes < spread_from_bytes ? 1 : std::clamp(pool->maxThreadCount(), 1, most_threads);
    // Two bands a thread even out a helper that wakes late.
    bands->count = std::min(bands->rows, threads == 1 ? 1 : threads * 2);
    bands->rows_per_band = (bands->rows + bands->count - 1) / bands->count;
    if (threads > 1 && !pool->contains(QThread::currentThread()))
        for (int k = 1; k < threads; ++k)
            // A busy pool takes no helper; this thread then copies the rest.
            if (!pool->tryStart([bands] { bands->work(); })) break;
    bands->work();
    for (int finished = bands->done.load(std::memory_order_acquire); finished < bands->count;
         finished = bands->done.load(std::memory_order_acquire))
        bands->done.wait(finished, std::memory_order_acquire);
    return true;
}

}  // namespace gui
