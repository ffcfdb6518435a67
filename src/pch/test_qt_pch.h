// The precompiled header of tests that reach Qt: the tests' one with the Qt
// headers that the framework's headers pull into nearly every such test.
#pragma once
#include "test_pch.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>
