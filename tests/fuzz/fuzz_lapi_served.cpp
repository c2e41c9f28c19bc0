// Whole LAPI replies served on loopback to the record readers and reply rules: the network half
// of fuzz_lapi.cpp, a target of its own because every input costs two connections.
#define ORVANE_LAPI_SERVED
#include "fuzz_lapi.cpp"
