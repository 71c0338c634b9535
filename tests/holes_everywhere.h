// While one lives, inputs of every size are read with holes, in streams of
// every length: the small files of the tests take the path large ones do.
#ifndef MORVEL_TESTS_HOLES_EVERYWHERE_H
#define MORVEL_TESTS_HOLES_EVERYWHERE_H

#include "load/stream_holes.h"

struct holes_everywhere {
    int64_t input_min = holes_input_min;
    int32_t stream_min = hole_stream_min;
    holes_everywhere() { holes_input_min = 0, hole_stream_min = 0; }
    ~holes_everywhere() { holes_input_min = input_min, hole_stream_min = stream_min; }
    holes_everywhere(const holes_everywhere&) = delete;
    holes_everywhere& operator=(const holes_everywhere&) = delete;
};

#endif
