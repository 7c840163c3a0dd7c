// The firmware loads' progress rule: a value reaches the caller's callback only when it differs from the last
// one handed out by the same kind of load, for the life of the library (a second load to the same percentage
// is not reported again, as designed).
#pragma once

#include <cstdint>

#include "kslib.h"

namespace ks::lib {

class ProgressOnChange {
  public:
    void Report(KSProgressCallback progress, int32_t value) {
        if (value == last_) {
            return;
        }
        last_ = value;
        if (progress) {
            progress(value);
        }
    }

  private:
    int32_t last_ = -1;
};

}  // namespace ks::lib
