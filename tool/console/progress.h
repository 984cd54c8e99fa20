// How far the run's long steps have got, for the line that shows it on a
// console. The loops that go through the files tell one observer, which
// they are handed as a parameter (null when nothing is to be shown), of
// each step and of the bytes they go through; what the observer does with
// it is its own.
//
//     p->step("reading the source", length);
//     p->advance(n); // for every piece, as it is done
#ifndef PROGRESS_H
#define PROGRESS_H

#include <chrono>
#include <cstdint>
#include <string>

class progress {
  public:
    // A step begins: what it does, as a phrase ("reading the source"), and
    // the bytes it goes through, 0 when that is not known.
    virtual void step(const char *name, int64_t total) = 0;

    // bytes more of the step are done. Called for every piece of a file,
    // not for every entry: it must be cheap.
    virtual void advance(int64_t bytes) = 0;

  protected:
    ~progress() = default;
};

// The progress line's text for step name, done bytes of total (0: not
// known) after seconds of the step: "retextor: <name>: 12.3 of 40.0 MiB
// (30%)", with ", about 8 s left" once the step has gone on for
// steady_after seconds, at most width - 1 characters. Cannot fail.
std::string progress_text(const char *name, int64_t done, int64_t total, double seconds,
                          int width);

// A step must have gone on this long before its time left is guessed.
const double steady_after = 2.0;

// The observer that shows the line on standard error, a console of width
// columns (console.h's status line): once the run has gone on for a
// second, redrawn at most four times a second, and looking at the clock
// only every 64 KiB. Cleared when it ends; any line said on standard error
// clears it before.
class console_progress final : public progress {
  public:
    explicit console_progress(int width);
    ~console_progress();
    void step(const char *name, int64_t total) override;
    void advance(int64_t bytes) override;

  private:
    typedef std::chrono::steady_clock clock;
    void show(clock::time_point now);
    int width_;
    clock::time_point begun_, step_begun_, shown_;
    const char *name_ = "";
    int64_t total_ = 0, done_ = 0, unclocked_ = 0;
};

#endif
