// Copies a blob into a larger one with a border (constant, replicated or
// reflected) on each side of every channel.
#ifndef QL_NN_BORDER_H
#define QL_NN_BORDER_H

#include "ncnn/mat.h"

namespace ncnn {

enum BorderType { kBorderConstant = 0, kBorderReplicate = 1, kBorderReflect = 2 };

// Index in [0, n) that coordinate i of an axis padded by `lo` in front
// reads for a replicated or reflected border (reflection mirrors about the
// edge without repeating it); -1 outside the source for a constant border.
int border_source(int i, int n, int lo, int type);

// dst becomes (w + left + right, h + top + bottom, c) for a 3-D src, 2-D
// for 2-D.  With no border dst shares src.  Negative sizes are not allowed.
void make_border(const Mat& src, Mat& dst, int top, int bottom, int left, int right, int type, float value,
                 int num_threads);

}  // namespace ncnn

#endif  // QL_NN_BORDER_H
