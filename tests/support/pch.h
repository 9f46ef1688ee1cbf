// Precompiled header of the test executables.
#pragma once
#ifdef __cplusplus
#include "../../src/pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#endif
