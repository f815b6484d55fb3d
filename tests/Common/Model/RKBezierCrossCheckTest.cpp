// Our bezier evaluation against independent computations: de Casteljau's
// construction in exact fractions and numpy's polynomial roots, both in
// Python, and a dense sampling of the curve for the monotony test.
#include "Common/Model/RKBezierSegment.h"

#include "tests/support/TestHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

class BezierCrossCheck : public PoolTest { };

using P = RKBezierPoint;

// Each input line: a kind, the eight coordinates and one parameter, all as
// exact hexadecimal doubles. "E" asks for the point at t by de Casteljau in
// fractions; "Y" for the y where x(t) equals the parameter, t from numpy's
// roots of the cubic. Each answer is one line of two hexadecimal doubles.
const char* kScript = R"PY(
import sys
from fractions import Fraction
import numpy

def lerp(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)

def casteljau(points, t):
    while len(points) > 1:
        points = [lerp(points[i], points[i + 1], t) for i in range(len(points) - 1)]
    return points[0]

for line in open(sys.argv[1]):
    kind, *numbers = line.split()
    values = [float.fromhex(n) for n in numbers]
    points = [(values[i], values[i + 1]) for i in range(0, 8, 2)]
    if kind == 'E':
        exact = [(Fraction(x), Fraction(y)) for x, y in points]
        x, y = casteljau(exact, Fraction(values[8]))
        print(float(x).hex(), float(y).hex())
    else:
        target = values[8]
        xs = [p[0] for p in points]
        # x(t) in the power basis, highest power first.
        c3 = -xs[0] + 3 * xs[1] - 3 * xs[2] + xs[3]
        c2 = 3 * xs[0] - 6 * xs[1] + 3 * xs[2]
        c1 = -3 * xs[0] + 3 * xs[1]
        roots = numpy.roots([c3, c2, c1, xs[0] - target])
        real = [r.real for r in roots if abs(r.imag) < 1e-9 and -1e-9 <= r.real <= 1 + 1e-9]
        t = min(max(real[0], 0.0), 1.0)
        x, y = casteljau(points, t)
        print(float(t).hex(), float(y).hex())
)PY";

std::string hex(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%a", value);
    return text;
}

// Runs the script over the lines; one answer per line, or a test failure.
std::vector<std::pair<double, double>> answersOfPython(const std::vector<std::string>& lines)
{
    char folder[] = "/tmp/bezier-cross-check-XXXXXX";
    if (!mkdtemp(folder)) {
        ADD_FAILURE() << "no temporary folder";
        return {};
    }
    const std::string script = std::string(folder) + "/check.py";
    const std::string input = std::string(folder) + "/input.txt";
    std::ofstream(script) << kScript;
    {
        std::ofstream out(input);
        for (const std::string& line : lines)
            out << line << '\n';
    }
    // The system's Python, which python3-numpy is installed for.
    const std::string command = "/usr/bin/python3 " + script + " " + input;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::pair<double, double>> answers;
    if (pipe) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) {
            std::istringstream fields(buffer);
            std::string first;
            std::string second;
            fields >> first >> second;
            answers.emplace_back(std::strtod(first.c_str(), nullptr), std::strtod(second.c_str(), nullptr));
        }
        const int status = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "python3 with fractions and numpy failed";
    } else {
        ADD_FAILURE() << "cannot start python3";
    }
    std::remove(script.c_str());
    std::remove(input.c_str());
    rmdir(folder);
    EXPECT_EQ(answers.size(), lines.size());
    return answers;
}

std::string lineFor(char kind, const P (&points)[4], double parameter)
{
    std::string line(1, kind);
    for (const P& point : points)
        line += " " + hex(point.x) + " " + hex(point.y);
    return line + " " + hex(parameter);
}

RKBezierSegment* segmentWith(const P (&points)[4])
{
    RKBezierSegment* segment = RKBezierSegment::create();
    segment->setPoints(points[0], points[1], points[2], points[3]);
    return segment;
}

// Control points that keep x and y in order along the segment: every such
// cubic rises in both coordinates.
void randomRisingPoints(std::mt19937& random, P (&points)[4])
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const P start { unit(random) * 4 - 2, unit(random) * 4 - 2 };
    const P span { 0.1 + unit(random) * 3, 0.1 + unit(random) * 3 };
    auto share = [&] { return 0.02 + 0.46 * unit(random); };
    points[0] = start;
    points[1] = { start.x + share() * span.x, start.y + share() * span.y };
    points[2] = { start.x + (1 - share()) * span.x, start.y + (1 - share()) * span.y };
    points[3] = start + span;
}

// The point at t by de Casteljau's construction, written here on its own.
P casteljau(const P (&points)[4], double t)
{
    P level[4] = { points[0], points[1], points[2], points[3] };
    for (int n = 3; n > 0; --n)
        for (int i = 0; i < n; ++i)
            level[i] = level[i] + (level[i + 1] - level[i]) * t;
    return level[0];
}

} // namespace

TEST_F(BezierCrossCheck, EvaluationAgreesWithDeCasteljauInExactFractions)
{
    std::mt19937 random(130);
    std::uniform_real_distribution<double> coordinate(-3.0, 3.0);
    std::vector<std::string> lines;
    std::vector<P> ours;
    const double parameters[] = { 0.0, 0.05, 0.25, 1.0 / 3.0, 0.5, 0.77, 1.0, -0.5, 1.5 };
    for (int round = 0; round < 30; ++round) {
        P points[4];
        for (P& point : points)
            point = { coordinate(random), coordinate(random) };
        RKBezierSegment* segment = segmentWith(points);
        for (double t : parameters) {
            lines.push_back(lineFor('E', points, t));
            ours.push_back(segment->getPointAtParameter(t));
        }
    }
    const auto exact = answersOfPython(lines);
    ASSERT_EQ(exact.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_NEAR(ours[i].x, exact[i].first, 1e-13);
        EXPECT_NEAR(ours[i].y, exact[i].second, 1e-13);
    }
}

TEST_F(BezierCrossCheck, YForXAgreesWithTheRootsOfTheCubic)
{
    std::mt19937 random(131);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::string> lines;
    std::vector<double> ours;
    for (int round = 0; round < 40; ++round) {
        P points[4];
        randomRisingPoints(random, points);
        RKBezierSegment* segment = segmentWith(points);
        for (int k = 0; k < 5; ++k) {
            const double x = points[0].x + (points[3].x - points[0].x) * (0.01 + 0.98 * unit(random));
            lines.push_back(lineFor('Y', points, x));
            ours.push_back(segment->getYForX(x, 1e-12));
        }
    }
    const auto roots = answersOfPython(lines);
    ASSERT_EQ(roots.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // 21 refinements find t to 2^-22; the y error is the slope times that.
        EXPECT_NEAR(ours[i], roots[i].second, 1e-5);
    }
}

TEST_F(BezierCrossCheck, TheMonotonyTestAgreesWithDenseSampling)
{
    std::mt19937 random(132);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    int rising = 0;
    int falling = 0;
    int slight = 0;
    for (int round = 0; round < 400; ++round) {
        // Half the curves rise by construction; in the other half one
        // control point is pushed past the far end in x or in y, which may
        // fold the curve back.
        P points[4];
        randomRisingPoints(random, points);
        const P span = points[3] - points[0];
        if (round % 2 == 1) {
            const int pushed = 1 + static_cast<int>(unit(random) * 2);
            const double beyond = 0.05 + unit(random) * 1.5;
            if (unit(random) < 0.5)
                points[pushed].x = pushed == 1 ? points[3].x + beyond * span.x : points[0].x - beyond * span.x;
            else
                points[pushed].y = pushed == 1 ? points[3].y + beyond * span.y : points[0].y - beyond * span.y;
        }
        // The largest way back in either coordinate, as a share of the chord.
        double fall = 0.0;
        P highest = casteljau(points, 0);
        for (int k = 1; k <= 2000; ++k) {
            const P point = casteljau(points, k / 2000.0);
            fall = std::max({ fall, (highest.x - point.x) / span.x, (highest.y - point.y) / span.y });
            highest = { std::max(highest.x, point.x), std::max(highest.y, point.y) };
        }
        SCOPED_TRACE(lineFor('M', points, 0));
        const bool monotonic = segmentWith(points)->isMonotonic();
        if (fall == 0.0) {
            EXPECT_TRUE(monotonic);
            ++rising;
        } else if (fall > 0.01) {
            EXPECT_FALSE(monotonic);
            ++falling;
        } else {
            // A fold of less than 1 % of the chord may lie wholly between two
            // of the test's 21 samples.
            ++slight;
        }
    }
    // The table holds both kinds in numbers, and few that are too close to call.
    EXPECT_GT(rising, 150);
    EXPECT_GT(falling, 100);
    EXPECT_LT(slight, 20);
}
