/*
 * Checks how the look of one photo is carried over to another. The table cases feed invented
 * channel statistics to colorTransformBetween and compare gain and bias. The fixture cases give
 * prepareStudioEdits two records with different edits and two flat pictures, and look at the
 * adjustments it returns: which edits are taken over, when the files are read, and which
 * exceptions report failure and cancelling.
 */
#include "StudioTestSupport.h"

#include "catalog/CatalogErrors.h"
#include "studio/ColorMatching.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulv::studio {
namespace {

// The three channels get the same figures, so one expected gain and one expected bias serve for
// all of them.
ColorStatistics uniform(double mean, double variance)
{
    return {{mean, mean, mean}, {variance, variance, variance}};
}

// gain and bias are the expected results after the limits and the strength have been applied.
struct TransformCase
{
    const char* name;
    ColorStatistics source;
    ColorStatistics reference;
    double strength;
    double gain;
    double bias;
};

class ColorTransforms : public ::testing::TestWithParam<TransformCase>
{};

TEST_P(ColorTransforms, FollowTheClampedRatioAndBias)
{
    const TransformCase& c = GetParam();
    const ColorTransform transform = colorTransformBetween(c.source, c.reference, c.strength);
    ASSERT_TRUE(transform.isUsable());
    for (std::size_t channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(transform.gain[channel], c.gain, 1e-9) << c.name;
        EXPECT_NEAR(transform.bias[channel], c.bias, 1e-9) << c.name;
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Strength blends from no change: a held ratio of 1.8 at 0.65 gives 1 + 0.65 x 0.8 = 1.52, and a
// held bias of -0.2 at 0.5 gives -0.1. A strength of 1.5 acts as 1, while a negative one or NaN
// acts as 0 and leaves gain 1 and bias 0. The last row shows that the bias uses the held ratio:
// 0.11 - 0.55 x 0.2 = 0, where the raw 0.1 would give 0.09.
INSTANTIATE_TEST_SUITE_P(
    Cases, ColorTransforms,
    ::testing::Values(
        // A flat channel against a variance of 0.04: ratio 0.2 / 0.01 = 20, held at 1.8.
        TransformCase{"flat, full", uniform(0.0, 0.0), uniform(0.0, 0.04), 1.0, 1.8, 0.0},
        TransformCase{"flat, default", uniform(0.0, 0.0), uniform(0.0, 0.04), 0.65, 1.52, 0.0},
        // A much darker reference: 0.05 - 1 x 0.6 = -0.55 is held at -0.2 before the strength.
        TransformCase{"darker", uniform(0.6, 0.01), uniform(0.05, 0.01), 1.0, 1.0, -0.2},
        TransformCase{"darker, half", uniform(0.6, 0.01), uniform(0.05, 0.01), 0.5, 1.0, -0.1},
        TransformCase{"over one", uniform(0.0, 0.0), uniform(0.0, 0.04), 1.5, 1.8, 0.0},
        TransformCase{"negative", uniform(0.6, 0.0), uniform(0.05, 0.04), -0.3, 1.0, 0.0},
        TransformCase{"not a number", uniform(0.6, 0.0), uniform(0.05, 0.04), kNaN, 1.0, 0.0},
        // A much flatter reference: the ratio 0.1 is held at 0.55.
        TransformCase{"flatter", uniform(0.2, 0.04), uniform(0.11, 0.0004), 1.0, 0.55, 0.0}));

class LookTransfer : public ::testing::Test
{
protected:
    LookTransfer()
    {
        test::writeFlatPhoto(m_photoFile, 64, 48, QColor(40, 90, 160));
        test::writeFlatPhoto(m_referenceFile, 64, 48, QColor(220, 150, 60));
        // Frame, tones and transform differ between the two records, so a value taken from the
        // wrong one shows up in the comparison.
        m_photo.personal.edits.quarterTurns = 1;
        m_photo.personal.edits.cropSquare = true;
        m_photo.personal.edits.exposure = 0.3;
        m_photo.personal.edits.colorMatch = ColorTransform{{1.1, 1.1, 1.1}, {0.01, 0.01, 0.01}};
        m_reference.personal.edits.exposure = -0.5;
        m_reference.personal.edits.contrast = 1.2;
        m_reference.personal.edits.saturation = 0.8;
        m_reference.personal.edits.warmth = 0.1;
        m_reference.personal.edits.highlights = 0.9;
        m_reference.personal.edits.shadows = 0.2;
        m_reference.personal.edits.sharpness = 0.4;
        m_reference.personal.edits.noise = 0.02;
        m_reference.personal.edits.quarterTurns = 3;
    }

    // The order matters: both paths are built from the directory, and the constructor's body
    // writes to them once the members exist.
    test::TempDir m_dir;
    std::filesystem::path m_photoFile = m_dir / "photo.png";
    std::filesystem::path m_referenceFile = m_dir / "reference.png";
    PhotoAsset m_photo;
    PhotoAsset m_reference;
    StudioEngine m_engine{nullptr};
};

TEST_F(LookTransfer, CopyingTakesTheTonesAndKeepsTheFrameAndColour)
{
    // No file is read without a match: the paths lead nowhere.
    const Adjustments result = prepareStudioEdits(m_photo, m_reference, "/nonexistent/a", "/nonexistent/b",
                                                  {true, false, 0.65}, m_engine);
    // The expected result starts from the reference and puts back what belongs to the photo. Its
    // quarterTurns must be 1; a 3 would mean that the reference's frame came along.
    Adjustments expected = m_reference.personal.edits;
    expected.quarterTurns = 1;
    expected.cropSquare = true;
    expected.colorMatch = m_photo.personal.edits.colorMatch;
    EXPECT_EQ(result, expected);

    // With both switches off, the photo's own edits come back unchanged.
    EXPECT_EQ(prepareStudioEdits(m_photo, m_reference, "/nonexistent/a", "/nonexistent/b",
                                 {false, false, 0.65}, m_engine),
              m_photo.personal.edits);
}

TEST_F(LookTransfer, TheReferenceLosesItsTransformWithoutBeingRead)
{
    // The photo serves as its own reference. Matching it to itself leaves no transform, and the
    // paths that lead nowhere show that no picture is opened. The tones stay because copying them
    // is off.
    const Adjustments result = prepareStudioEdits(m_photo, m_photo, "/nonexistent/a", "/nonexistent/a",
                                                  {false, true, 1.0}, m_engine);
    EXPECT_FALSE(result.colorMatch.has_value());
    EXPECT_EQ(result.exposure, m_photo.personal.edits.exposure);
}

TEST_F(LookTransfer, MatchingMovesColourTowardsTheReferenceAndRepeatsExactly)
{
    const LookSettings look{false, true, 1.0};
    const Adjustments once =
        prepareStudioEdits(m_photo, m_reference, m_photoFile, m_referenceFile, look, m_engine);
    ASSERT_TRUE(once.colorMatch && once.colorMatch->isUsable());
    // The reference is redder and less blue than the photo.
    EXPECT_GT(once.colorMatch->bias[0], 0.0);
    // Blue falls from 160 in the photo to 60 in the reference, so its bias is negative; red rises
    // from 40 to 220.
    EXPECT_LT(once.colorMatch->bias[2], 0.0);

    // The result is stored in the photo and the match is run again. Exact equality is asked for,
    // so applying a look repeatedly must not let the colour drift.
    PhotoAsset applied = m_photo;
    applied.personal.edits = once;
    EXPECT_EQ(prepareStudioEdits(applied, m_reference, m_photoFile, m_referenceFile, look, m_engine), once)
        << "a photo is measured without the transform it already has";
}

TEST_F(LookTransfer, UnreadableOrTransparentPicturesFail)
{
    // With matching on, the photo's file is needed and a missing one throws, whereas copying tones
    // alone accepted paths that lead nowhere.
    EXPECT_THROW(prepareStudioEdits(m_photo, m_reference, m_dir / "missing.png", m_referenceFile,
                                    {true, true, 0.65}, m_engine),
                 CatalogError);
    LinearImage transparent;
    transparent.rgb = cv::Mat(8, 8, CV_32FC3, cv::Scalar(0.5, 0.5, 0.5));
    // At an alpha of 0.5 throughout, no pixel is opaque enough to be measured, so the call throws.
    // With alpha at 1 the same picture gives a mean of 0.5 and no variance.
    transparent.alpha = cv::Mat(8, 8, CV_32FC1, cv::Scalar(0.5));
    EXPECT_THROW(colorStatistics(transparent), CatalogError);
    transparent.alpha.setTo(1.0);
    const ColorStatistics opaque = colorStatistics(transparent);
    EXPECT_NEAR(opaque.mean[1], 0.5, 1e-6);
    EXPECT_NEAR(opaque.variance[1], 0.0, 1e-9);
}

TEST_F(LookTransfer, CancellingBeforeTheMeasurementStops)
{
    CancellationToken cancel;
    // Cancelled before the call, so the outcome does not depend on timing. Both files exist, which
    // leaves the token as the reason for the exception.
    cancel.cancel();
    EXPECT_THROW(prepareStudioEdits(m_photo, m_reference, m_photoFile, m_referenceFile, {true, true, 0.65},
                                    m_engine, cancel),
                 CancelledError);
}

} // namespace
} // namespace ulv::studio
