/*
 * Checks the pitch conversion, sort comparators, slider scalings and window tables against
 * hand-computed values and against formulas evaluated separately in long double. Exact comparisons
 * are used where the result has to be exact, such as the ends and peak of the raised cosine table,
 * and tolerances where float rounding comes in. Windows from SVCreateHannWindow belong to the
 * caller and are released with GNFree, while the shared tables are built once and keep their
 * address.
 */
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVSupportingTables.h"

#include "GNFoundation/GNRuntime.h"

#include "tests/support/TestHelpers.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

namespace {

// Cents to hertz as the engine defines it, computed independently in long
// double: the engine's own routine computes in double and rounds once.
float referenceHertz(float cents)
{
    // The factor 0.000833333 is slightly below 1/1200, so 1200 cents raise 2 to 0.9999996 and give
    // a little less than twice the base frequency.
    return static_cast<float>(8.1757989L * std::pow(2.0L, static_cast<long double>(cents) * 0.000833333L));
}

} // namespace

TEST(SVNumericRoutines, CentsToHertzMatchesTheShortenedFactor)
{
    struct Case {
        float cents;
        float hertz;
        float tolerance;
        const char* why;
    };
    // At 0 cents the power is exactly 1, so no tolerance is needed. At 6900 the exponent is
    // 5.7499977 instead of 5.75, which brings 440 down to about 439.9993.
    const Case cases[] = {
        { 0.0f, 8.1757989f, 0.0f, "MIDI note 0" },
        { 1200.0f, 16.3515935f, 0.000002f, "one octave up, a hair below double" },
        { 6900.0f, 439.9993f, 0.00005f, "A above middle C is not quite 440" },
        { -1200.0f, 4.0878995f, 0.000001f, "negative pitches go below MIDI note 0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_NEAR(SVCentsToHertz(c.cents), c.hertz, c.tolerance);
    }
    // An exact factor of 1/1200 would round to 440 here, so this line fails if the factor is ever
    // "corrected".
    EXPECT_LT(SVCentsToHertz(6900.0f), 440.0f);
}

TEST(SVNumericRoutines, CentsToHertzAgreesWithAnIndependentComputation)
{
    // The step of 37.5 is exact in float, so the sum gathers no error and the loop does end on
    // 14400.
    for (float cents = -2400.0f; cents <= 14400.0f; cents += 37.5f) {
        SCOPED_TRACE(cents);
        float expected = referenceHertz(cents);
        // The tolerance is relative and leaves room for one unit in the last place of a float,
        // which is at most about 1.2e-7 of the value.
        EXPECT_NEAR(SVCentsToHertz(cents), expected, expected * 2e-7f);
        // Against exact equal temperament the shortened factor lowers every
        // pitch by 0.0000004 of its cents (0.003 cents at 6900); the float
        // result adds at most a few ten-thousandths of a cent.
        long double exact = 8.1757989L * std::pow(2.0L, static_cast<long double>(cents) / 1200.0L);
        // The sign follows the cents: about -0.0028 at 6900 and about +0.001 at -2400.
        long double shortfall = static_cast<long double>(cents) * (0.000833333L * 1200.0L - 1.0L);
        EXPECT_NEAR(1200.0L * std::log2(SVCentsToHertz(cents) / exact), shortfall, 0.0002L);
    }
}

TEST(SVNumericRoutines, ComparatorsOrderAndToleratesNotANumber)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float a;
        float b;
        int ascending;
    };
    // A comparison with NaN is neither less nor greater, so it comes out as 0, the same as for
    // equal values.
    const Case cases[] = {
        { 1.0f, 2.0f, -1 }, { 2.0f, 1.0f, 1 }, { 1.5f, 1.5f, 0 }, { nan, 1.0f, 0 }, { 1.0f, nan, 0 }, { nan, nan, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(SVCompareFloatsAscending(&c.a, &c.b), c.ascending);
        // Records of two floats: only the second is read, largest first.
        float first[2] = { 99.0f, c.a };
        // The first floats, 99 and -99, would give the same order in every case if they were read
        // by mistake, and the cases expecting another result would fail.
        float second[2] = { -99.0f, c.b };
        EXPECT_EQ(SVCompareSecondFloatDescending(first, second), -c.ascending);
    }

    float values[] = { 3.0f, -1.0f, 2.5f, 0.0f, 2.5f };
    qsort(values, 5, sizeof(float), SVCompareFloatsAscending);
    const float sorted[] = { -1.0f, 0.0f, 2.5f, 2.5f, 3.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(values[i], sorted[i]);

    // The first float is the record's original position, so the order 1, 2, 0 stands for the
    // strengths 0.9, 0.5, 0.2.
    float records[3][2] = { { 0, 0.2f }, { 1, 0.9f }, { 2, 0.5f } };
    qsort(records, 3, sizeof records[0], SVCompareSecondFloatDescending);
    EXPECT_EQ(records[0][0], 1);
    EXPECT_EQ(records[1][0], 2);
    EXPECT_EQ(records[2][0], 0);
}

TEST(SVNumericRoutines, SliderScalingsAreTheirOwnInverse)
{
    for (float value = 0.0f; value <= 4.0f; value += 0.125f) {
        SCOPED_TRACE(value);
        // The checked values fit 2 - sqrt(value) for direction 0 and (2 - position) squared for
        // the way back: 4 gives 0, 0 gives 2, and position 0.5 turns back into 1.5 * 1.5 = 2.25.
        float position = SVSquareRootReverseScaling(value, 0);
        EXPECT_GE(position, 0.0f);
        EXPECT_LE(position, 2.0f);
        EXPECT_NEAR(SVSquareRootReverseScaling(position, 1), value, 1e-5f);
    }
    EXPECT_EQ(SVSquareRootReverseScaling(4.0f, 0), 0.0f);
    EXPECT_EQ(SVSquareRootReverseScaling(0.0f, 0), 2.0f);
    EXPECT_EQ(SVSquareRootReverseScaling(0.5f, 7), 2.25f);  // any direction but 0 turns back

    for (float value = 0.0f; value <= 0.1f; value += 0.01f) {
        SCOPED_TRACE(value);
        EXPECT_FLOAT_EQ(SVLinearReverseScaling(SVLinearReverseScaling(value, 0), 1), value);
    }
    // The float 0.1 widened, not the double 0.1.
    EXPECT_EQ(SVLinearReverseScaling(0.0f, 0), static_cast<float>(static_cast<double>(0.1f)));
}

TEST(SVNumericRoutines, SmallFloatHelpers)
{
    EXPECT_EQ(SVSquareFloat(-3.0f), 9.0f);
    EXPECT_EQ(SVSqrtFloat(2.25f), 1.5f);
    EXPECT_EQ(GNFloatAbs(-0.75f), 0.75f);
    EXPECT_EQ(SVPowFloat(2.0f, 10.0f), 1024.0f);
    // One third has no exact float, so this result is compared with a tolerance, unlike the exact
    // ones above.
    EXPECT_FLOAT_EQ(SVPowFloat(8.0f, 1.0f / 3.0f), 2.0f);
    GNPoint point = GNMakePoint(1.5f, -2.0f);
    EXPECT_EQ(point.x, 1.5f);
    EXPECT_EQ(point.y, -2.0f);
}

TEST(SVNumericRoutines, HannWindowsArePeriodicAndTerminated)
{
    // A window of n points holds n + 1 values: one full period and a closing zero at index n.
    float* window = SVCreateHannWindow(4);
    const float expected[] = { 0.0f, 0.5f, 1.0f, 0.5f, 0.0f };
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(window[i], expected[i], 1e-7f) << i;
    GNFree(window);

    for (int32_t n : { 1, 2, 8, 2048, 4096 }) {
        SCOPED_TRACE(n);
        window = SVCreateHannWindow(n);
        EXPECT_EQ(window[0], 0.0f);
        // With n = 1 the middle index is 0, which is the zero at the start and not a peak.
        if (n > 1) {
            EXPECT_FLOAT_EQ(window[n / 2], 1.0f);
        }
        EXPECT_EQ(window[n], 0.0f);
        if (n > 2) {
            EXPECT_GT(window[n - 1], 0.0f);  // periodic: the last point is not 0
        }
        for (int32_t k = 0; k < n; ++k) {
            // The angle starts at -pi, where the raised cosine is 0, and reaches 0 at k = n / 2,
            // where it is 1.
            long double angle = -std::numbers::pi_v<long double> + 2.0L * std::numbers::pi_v<long double> * k / n;
            ASSERT_NEAR(window[k], (std::cos(angle) + 1.0L) / 2.0L, 1e-6L) << k;
        }
        GNFree(window);
    }
}

TEST(SVNumericRoutines, WindowTableIsBuiltOnce)
{
    SVBuildWindowTables();
    const float* table = SVRaisedCosineTable.load();
    ASSERT_NE(table, nullptr);
    // A second call must keep the table at its address, or pointers already taken by readers would
    // no longer be the shared one.
    SVBuildWindowTables();
    EXPECT_EQ(SVRaisedCosineTable.load(), table);

    struct Case {
        int index;
        float value;
    };
    // One period spans 16384 steps, so index 4096 lies at -pi/2 and gives 0.5, and index 8192 lies
    // at 0 and gives 1.
    const Case cases[] = { { 0, 0.0f }, { 4096, 0.5f }, { 8192, 1.0f }, { 12288, 0.5f }, { 16384, 0.0f } };
    for (const Case& c : cases)
        EXPECT_NEAR(table[c.index], c.value, 1e-7f) << c.index;
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[8192], 1.0f);
    EXPECT_EQ(table[16384], 0.0f);
    EXPECT_GT(table[16383], 0.0f);

    double sum = 0.0;
    for (int i = 0; i < SVRaisedCosineTableLength; ++i) {
        long double angle = -std::numbers::pi_v<long double> + std::numbers::pi_v<long double> * i / 8192.0L;
        if (std::fabs(static_cast<long double>(table[i]) - (std::cos(angle) + 1.0L) / 2.0L) > 1e-6L)
            ADD_FAILURE() << "entry " << i;
        sum += table[i];
    }
    // Over a whole period the cosine sums to zero, leaving one half per entry. This works only
    // because the length leaves out the closing zero at index 16384.
    EXPECT_NEAR(sum, SVRaisedCosineTableLength / 2.0, 1e-3);
}

TEST(SVSupportingTables, RampAndSineTables)
{
    SVSupportingTables* tables = SVSupportingTables::getSharedInstance();
    ASSERT_EQ(tables, SVSupportingTables::getSharedInstance());
    ASSERT_EQ(tables->getRampTableSize(), 1024);
    ASSERT_EQ(tables->getSineTableSize(), 1024);
    const float* ramp = tables->getRampTable();
    const float* sine = tables->getSineTable();

    // The ramp is the rising half of a raised cosine. Its 1024 entries stop one step short of 1,
    // so the last is about 0.9999976. The sine table covers half a period and peaks in the middle.
    EXPECT_EQ(ramp[0], 0.0f);
    EXPECT_EQ(ramp[512], 0.5f);
    EXPECT_LT(ramp[1023], 1.0f);
    EXPECT_GT(ramp[1023], 0.99999f);
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_EQ(sine[512], 1.0f);
    for (int i = 0; i < 1024; ++i) {
        long double angle = std::numbers::pi_v<long double> * i / 1024.0L;
        EXPECT_NEAR(ramp[i], (1.0L - std::cos(angle)) / 2.0L, 1e-7L) << i;
        EXPECT_NEAR(sine[i], std::sin(angle), 1e-7L) << i;
        if (i > 0) {
            EXPECT_GT(ramp[i], ramp[i - 1]) << i;
        }
    }
}
