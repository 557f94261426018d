// For a gauge's drawing tests (its tests/*_drawn_test.cpp, built into the
// render test): the module loaded and run the way the host does, and its
// frames drawn by the plain renderer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "gaugedraw.h"
#include "scale.h"
#include "testhost.h"

// How far apart two directions are, in degrees, the shorter way.
inline double degreesApart(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

class Drawn : public ::testing::Test {
protected:
    DrivenGauge gauge;
    GaugeArt art;

    void open(const std::string& name) {
        std::string error;
        ASSERT_TRUE(openGauge(modulePath(name), &gauge, &error)) << error;
        art.module = gauge.module.handle;
    }
    void TearDown() override { closeGauge(gauge); }

    Canvas frame(const HostValues& values) {
        runFrame(gauge, values);
        std::vector<std::string> problems;
        Canvas c = drawGauge(gauge, art, kTransparent, &problems);
        EXPECT_TRUE(problems.empty()) << problems.front();
        return c;
    }
    Canvas faceOnly() {
        const Bitmap8* face = art.find(gauge.chain[0]->resource_id);
        Canvas c(face->width, face->rows(), kTransparent);
        drawPicture(c, *face, 0, 0);
        return c;
    }
};
