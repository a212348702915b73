// What the SDKs of a process share besides the matcher: the image library's
// thread count and the logging library's console lock.
#pragma once

#include <cstdint>

namespace Quillane {
namespace ProcessSettings {

// Called by every SDK as it starts.  The first call of the process sets the
// image library's thread count to `threads`; later calls leave it.  The
// image library keeps that count in its worker pool, which it tears down and
// rebuilds on every change: a change while another thread changes it, or
// runs an image operation on the pool, can end the process.  So the count
// is set once, under a lock, before any SDK of the process has run an image
// operation, and the SDKs of a process can be built and destroyed from any
// number of threads at any time.  Safe to call from any thread.
void startSdk(uint32_t threads);

}  // namespace ProcessSettings
}  // namespace Quillane
