// The exports of a libkslib.so linked by import (the GUI console): include only in a target that links kslib.
#pragma once

#include "model/device_link.h"

namespace ks::model {

inline KsLibFunctions LinkedKsLibFunctions() {
    KsLibFunctions f;
#define KS_LINKED_EXPORT(Return, Export, Method, Parameters, Arguments, Failure, Calls) f.Method = &Export;
    KSLIB_EXPORTS(KS_LINKED_EXPORT)
#undef KS_LINKED_EXPORT
    return f;
}

}  // namespace ks::model
