// Blending, transparency, gradients and parallelograms.
#include <gtest/gtest.h>

#include "engine_golden.h"

namespace {}  // namespace
