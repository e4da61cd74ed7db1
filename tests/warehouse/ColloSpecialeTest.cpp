// The special label of an "SA" parcel.
#include <gtest/gtest.h>
