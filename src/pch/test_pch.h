// The tests' precompiled header: the shared one with GoogleTest and
// GoogleMock, which every test file includes and which cost seconds to parse.
#pragma once
#include "pch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
