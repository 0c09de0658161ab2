// Writes an application folder holding N saved configurations, as the page's
// own store keeps them (the key file and the sealed configuration file), for
// the benchmarks that start velk-client on it:
//   configs_fill DIR N
// The configurations are named 配置0 ... 配置N-1, about 100 bytes each; DIR
// must exist. Not a benchmark itself (it prints nothing on success).
#include <cstdio>
#include <cstdlib>

#include "bench/ConfigsFill.h"

int main(int argc, char** argv) {
    const long n = argc == 3 ? std::atol(argv[2]) : -1;
    if (n < 1) {
        std::fprintf(stderr, "usage: configs_fill DIR N   (N >= 1 saved configurations into the folder DIR)\n");
        return 2;
    }
    if (!bench::FillConfigs(argv[1], n)) {
        std::fprintf(stderr, "configs_fill: could not write the configurations into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
