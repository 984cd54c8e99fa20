// The progress line on the console.
#include "console/progress.h"

#include "console/console.h"

namespace {
const int64_t clock_every = 64 * 1024; // bytes between two looks at the clock
const std::chrono::milliseconds quiet_start(1000), redraw_every(250);

// n bytes in the unit of scale bytes, with the given decimals.
std::string in_unit(int64_t n, double scale, int decimals) {
    return format("%.*f", decimals, static_cast<double>(n) / scale);
}
} // namespace

std::string progress_text(const char *name, int64_t done, int64_t total, double seconds,
                          int width) {
    // The unit follows the total, or what is done when the total is not known.
    if (total > 0 && done > total) done = total;
    // When total is known, the unit stays the same for the whole step: with 40 MiB, 512 KiB done
    // reads "0.5 of 40.0 MiB".
    const int64_t size = total > 0 ? total : done;
    const char *unit = size < (1 << 20) ? "KiB" : size < (1 << 30) ? "MiB" : "GiB";
    const double scale = size < (1 << 20) ? 1024.0 : size < (1 << 30) ? 1048576.0 : 1073741824.0;
    const int decimals = size < (1 << 20) ? 0 : size < (1 << 30) ? 1 : 2;
    std::string line = format("retextor: %s: %s", name, in_unit(done, scale, decimals).c_str());
    if (total > 0) {
        line += format(" of %s %s (%d%%)", in_unit(total, scale, decimals).c_str(), unit,
                       static_cast<int>(done * 100 / total));
        if (seconds >= steady_after && done > 0 && done < total) {
            // Assumes the step's average pace holds: 10 of 40 MiB after 4 s gives 4 * 30 / 10 = 12
            // s. The check for done > 0 keeps the division from zero.
            double left = seconds * static_cast<double>(total - done) / static_cast<double>(done);
            line += left < 1    ? std::string(", about a second left")
                    : left < 90 ? format(", about %d s left", static_cast<int>(left + 0.5))
                                : format(", about %d min left", static_cast<int>(left / 60 + 0.5));
        }
    } else {
        line += format(" %s", unit);
    }
    // The last column stays free, since a full line could wrap and a carriage return would not get
    // back to its start. A width of 1 or less cuts nothing.
    if (width > 1 && line.size() > static_cast<size_t>(width - 1))
        line.resize(static_cast<size_t>(width - 1));
    return line;
}

// begun_ must stay declared before step_begun_ and shown_, which are computed from it.
console_progress::console_progress(int width)
    : width_(width), begun_(clock::now()), step_begun_(begun_), shown_(begun_ - redraw_every) {}

console_progress::~console_progress() {
    clear_status();
}

// Keeps the pointer, not a copy: name must stay valid until the next step.
void console_progress::step(const char *name, int64_t total) {
    name_ = name;
    total_ = total;
    done_ = unclocked_ = 0;
    step_begun_ = clock::now();
    show(step_begun_);
}

void console_progress::advance(int64_t bytes) {
    done_ += bytes;
    unclocked_ += bytes;
    if (unclocked_ < clock_every) return;
    unclocked_ = 0;
    show(clock::now());
}

// The quiet start counts from the run's beginning, the time left from the step's. A call that
// comes too early is dropped, and a later one draws the newer counts.
void console_progress::show(clock::time_point now) {
    if (now - begun_ < quiet_start || now - shown_ < redraw_every) return;
    shown_ = now;
    std::chrono::duration<double> seconds = now - step_begun_;
    show_status(progress_text(name_, done_, total_, seconds.count(), width_));
}
