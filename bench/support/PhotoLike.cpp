/*
 * Builds a synthetic picture by enlarging blurred random colours, drawing filled circles over them
 * and adding noise, all from one fixed-seed generator, so reordering the random calls changes the
 * result.
 */
#include "support/PhotoLike.h"

#include <opencv2/imgproc.hpp>

namespace ulv::bench {

cv::Mat photoLikePicture(int width, int height)
{
    cv::Mat base(height / 8, width / 8, CV_8UC3);
    cv::RNG rng(12345);
    rng.fill(base, cv::RNG::UNIFORM, 30, 220);
    cv::GaussianBlur(base, base, cv::Size(0, 0), 6);
    cv::Mat picture;
    cv::resize(base, picture, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    for (int i = 0; i < 120; ++i) {
        const cv::Point centre(rng.uniform(0, width), rng.uniform(0, height));
        // The upper bound is exclusive: a width of 1200 gives radii from 10 to 99.
        cv::circle(picture, centre, rng.uniform(10, width / 12),
                   cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)), cv::FILLED,
                   cv::LINE_AA);
    }
    cv::Mat noise(picture.size(), CV_8UC3);
    rng.fill(noise, cv::RNG::NORMAL, 0, 7);
    cv::Mat signedPicture;
    picture.convertTo(signedPicture, CV_16SC3);
    cv::Mat signedNoise;
    noise.convertTo(signedNoise, CV_16SC3);
    cv::add(signedPicture, signedNoise, signedPicture);
    // Conversion back to 8 bits saturates, so 260 becomes 255.
    signedPicture.convertTo(picture, CV_8UC3);
    return picture;
}

} // namespace ulv::bench
