/*
 * Paints pictures of cats and dogs pixel by pixel and saves them as numbered JPEG files. A
 * constant table of scenes supplies colours, seed and placement. For each pixel the background is
 * computed first, the parts of the animal are blended over it from back to front, and lens effects
 * come last. Shapes report how much of a pixel they cover, which gives smooth edges without
 * oversampling. Texture comes from seeded noise with no stored state, so the same index yields the
 * same pixels on every call.
 */
#include "app/demo/pet_photos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// Scene positions, horizons and the ground line are plain pixel values chosen for this size, so
// changing it means moving them too.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Channels run from 0 to 1 but may leave that range while shading multiplies them; only pack
// clamps them.
struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb operator*(Rgb c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}
Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
// Clamping t lets callers pass raw ratios, such as an eye radius beyond 1, without overshooting
// either colour.
Rgb mix(Rgb a, Rgb b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    return a * (1 - t) + b * t;
}
Rgb rgb(int r, int g, int b) {
    return {r / 255.0, g / 255.0, b / 255.0};
}

// Value noise on a lattice, smoothly interpolated; the same for the same seed.
double hash(int x, int y, uint32_t seed) {
    // Unsigned arithmetic makes overflow and negative lattice points wrap in a defined way. The
    // low 24 bits are then scaled to 0..1, both ends included.
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return (h & 0xFFFFFF) / static_cast<double>(0xFFFFFF);
}
double noise(double x, double y, uint32_t seed) {
    // floor, not a plain cast, because fur passes negative coordinates: -0.3 must fall in cell -1
    // with fraction 0.7, or the pattern would break at zero.
    int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
    double fx = x - xi, fy = y - yi;
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
    double c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}
// Sums four octaves, each about twice as fine and half as strong, so the result stays within 0 and
// 0.9375 (0.5 + 0.25 + 0.125 + 0.0625). The factor 2.03 keeps the octaves' lattices from lining
// up, as an exact 2 would.
double fbm(double x, double y, uint32_t seed) {
    double sum = 0, amp = 0.5;
    for (int o = 0; o < 4; ++o) {
        sum += amp * noise(x, y, seed + o);
        x *= 2.03;
        y *= 2.03;
        amp *= 0.5;
    }
    return sum;
}

// An ellipse: how much of the pixel it covers (soft edge of `soft` pixels)
// and, inside, the normal of the dome it stands for.
struct Ellipse {
    double cx, cy, rx, ry;
    double coverage(double x, double y, double soft = 1.5) const {
        double u = (x - cx) / rx, v = (y - cy) / ry;
        // Approximate distance to the rim in pixels, negative inside; it is exact for a circle. On
        // the rim coverage is 0.5, and with soft 1.5 it reaches 1 or 0 at 0.75 pixels to either
        // side.
        double d = (std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
        return std::clamp(0.5 - d / soft, 0.0, 1.0);
    }
    // Lambert light from the upper left, with some light all round.
    double shade(double x, double y) const {
        double u = (x - cx) / rx, v = (y - cy) / ry;
        // Soft edges ask for shade slightly outside the ellipse, where the root's argument would
        // be negative and give NaN without the max. The final value lies between 0.55 and about
        // 1.10.
        double z = std::sqrt(std::max(0.0, 1 - u * u - v * v));
        double lit = std::max(0.0, -0.45 * u - 0.55 * v + 0.70 * z);
        return 0.55 + 0.55 * lit;
    }
};

double triangleCoverage(double x, double y, double ax, double ay, double bx, double by, double cx,
                        double cy) {
    // Signed distance to each edge's line, negative on the centroid's side.
    const double gx = (ax + bx + cx) / 3, gy = (ay + by + cy) / 3;
    auto edge = [&](double x0, double y0, double x1, double y1) {
        double nx = y1 - y0, ny = x0 - x1;
        double len = std::hypot(nx, ny);
        // The centroid decides the sign, so corners may come in either winding order; the mirrored
        // left and right ears rely on this. The corners must not coincide or lie on one line.
        double side = (gx - x0) * nx + (gy - y0) * ny > 0 ? -1 : 1;
        return side * ((x - x0) * nx + (y - y0) * ny) / len;
    };
    double d = std::max({edge(ax, ay, bx, by), edge(bx, by, cx, cy), edge(cx, cy, ax, ay)});
    return std::clamp(0.5 - d / 1.5, 0.0, 1.0);
}

// horizonY is a pixel row that must lie strictly between 0 and kHeight, since background divides
// by the distance on both sides of it. scale must be positive because it multiplies every radius.
struct Scene {
    bool cat;
    Rgb top, horizon, floorNear, floorFar;
    double horizonY;
    bool grass;
    Rgb fur, furDark, muzzle, iris;
    Rgb bokeh;
    uint32_t seed;
    double cx;  // where the pet sits
    double scale;
};

// Rows fill Scene in field order. If kPetPhotoCount exceeds the rows written here, the extra
// scenes are zeroed, scale included, and cannot be drawn.
const Scene kScenes[kPetPhotoCount] = {
    // A golden dog on a lawn, the sky and trees blurred behind.
    {false, rgb(150, 190, 225), rgb(120, 160, 110), rgb(70, 120, 50), rgb(120, 160, 80), 250, true,
     rgb(214, 160, 82), rgb(150, 98, 45), rgb(236, 200, 150), rgb(70, 45, 25), rgb(255, 250, 220),
     11, 330, 1.0},
    // A grey tabby cat on a wooden floor by a warm wall.
    {true, rgb(222, 205, 180), rgb(200, 180, 150), rgb(120, 78, 45), rgb(165, 118, 75), 270, false,
     rgb(128, 126, 124), rgb(70, 68, 66), rgb(210, 205, 198), rgb(120, 170, 60), rgb(255, 230, 180),
     23, 300, 0.92},
    // A white dog on a blue blanket.
    {false, rgb(200, 210, 222), rgb(175, 185, 200), rgb(60, 90, 140), rgb(95, 125, 175), 280, false,
     rgb(240, 238, 232), rgb(200, 196, 188), rgb(250, 248, 244), rgb(50, 35, 25),
     rgb(240, 245, 255), 37, 320, 0.95},
    // An orange cat in the garden.
    {true, rgb(185, 205, 170), rgb(140, 170, 110), rgb(85, 120, 60), rgb(130, 165, 90), 240, true,
     rgb(226, 140, 60), rgb(170, 90, 30), rgb(245, 225, 200), rgb(200, 150, 40), rgb(255, 255, 230),
     51, 350, 0.9},
};

Rgb background(const Scene& s, double x, double y) {
    Rgb c;
    if (y < s.horizonY) {
        c = mix(s.top, s.horizon, y / s.horizonY);
        // Far things, out of focus: soft blotches.
        c = c * (0.9 + 0.2 * fbm(x / 90, y / 90, s.seed));
    } else {
        // t is 0 at the horizon and 1 at the bottom row, standing in for nearness to the camera.
        double t = (y - s.horizonY) / (kHeight - s.horizonY);
        c = mix(s.floorFar, s.floorNear, t);
        if (s.grass) {
            // Blades sharpen toward the camera.
            double blades = fbm(x / (6 - 4 * t), y / (2.5 + 6 * (1 - t)), s.seed + 7);
            c = c * (0.75 + 0.5 * blades);
        } else {
            // Planks or a blanket's weave.
            double grain = fbm(x / 60, y / 3, s.seed + 9);
            // A darker line two pixels wide every 90 pixels; the 40 * t term slants it, moving it
            // 40 pixels left from horizon to bottom.
            double seams = std::fmod(x + 40 * t, 90.0) < 2 ? 0.8 : 1.0;
            c = c * ((0.85 + 0.3 * grain) * seams);
        }
    }
    // Bokeh: round lights of the blurred background.
    for (int i = 0; i < 9; ++i) {
        // The second hash argument (1, 2, 3) gives each light independent x, y and radius values.
        // Centres stay above the horizon, though a light may spill below it.
        double bx = hash(i, 1, s.seed) * kWidth, by = hash(i, 2, s.seed) * s.horizonY;
        double br = 14 + 30 * hash(i, 3, s.seed);
        double d = std::hypot(x - bx, y - by) / br;
        // Full strength, a 22% blend, up to 0.9 of the radius, then fading to nothing at 1.2.
        if (d < 1.2) c = mix(c, s.bokeh, 0.22 * std::clamp((1.2 - d) / 0.3, 0.0, 1.0));
    }
    return c;
}

// Fur: the colour, shaded, with short strands.
Rgb fur(const Scene& s, Rgb base, double x, double y, double shade) {
    // Noise changes quickly across x and slowly along y, which stretches it into strands; the
    // cross terms tilt them.
    double strands = fbm(x / 2.0 + y / 7.0, y / 9.0 - x / 30.0, s.seed + 3);
    return base * (shade * (0.82 + 0.36 * strands));
}

void over(Rgb& dst, Rgb src, double a) {
    dst = mix(dst, src, a);
}

uint32_t pack(Rgb c) {
    // Adding 0.5 rounds to nearest, so 0.5 becomes 128. Without the clamp a bright channel would
    // spill into its neighbour's bits.
    auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    return 0xFF000000u | (ch(c.r) << 16) | (ch(c.g) << 8) | ch(c.b);
}

}  // namespace

pf::ImagePtr drawPetPhoto(int which) {
    // Wraps any index into the table, negatives included: with a count of 4, -1 gives 3 and 5
    // gives 1.
    const Scene& s = kScenes[((which % kPetPhotoCount) + kPetPhotoCount) % kPetPhotoCount];
    const double k = s.scale;
    const double cx = s.cx;
    const double groundY = 420;
    // Offsets are multiplied by k from the ground line and cx, so a smaller pet shrinks towards
    // the ground instead of floating. For the first scene the head centre lands at (310, 205).
    Ellipse body{cx + 20 * k, groundY - 85 * k, 150 * k, 95 * k};
    Ellipse head{cx - 20 * k, groundY - 215 * k, 105 * k, 92 * k};
    Ellipse muzzle{head.cx, head.cy + 38 * k, 52 * k, 36 * k};
    Ellipse shadow{body.cx, groundY + 5, 190 * k, 26 * k};
    Ellipse eyeL{head.cx - 38 * k, head.cy - 10 * k, 14 * k, (s.cat ? 12 : 13) * k};
    Ellipse eyeR{head.cx + 38 * k, head.cy - 10 * k, 14 * k, (s.cat ? 12 : 13) * k};
    Ellipse nose{head.cx, head.cy + 24 * k, (s.cat ? 9 : 17) * k, (s.cat ? 7 : 12) * k};
    Ellipse earL{head.cx - 85 * k, head.cy + 10 * k, 32 * k, 70 * k};
    Ellipse earR{head.cx + 85 * k, head.cy + 10 * k, 32 * k, 70 * k};
    Ellipse pawL{cx - 60 * k, groundY - 12 * k, 36 * k, 18 * k};
    Ellipse pawR{cx + 10 * k, groundY - 10 * k, 36 * k, 18 * k};
    Ellipse tail{cx + 175 * k, groundY - 40 * k, 60 * k, 18 * k};

    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
            const double x = px + 0.5, y = py + 0.5;
            Rgb c = background(s, x, y);
            // The pet's shadow on the ground.
            double sh = shadow.coverage(x, y, 40);
            c = c * (1 - 0.45 * sh);

            // Blends one furry ellipse over the pixel. Call order is depth order: later parts hide
            // earlier ones. The test skips the costly noise where the part is absent.
            auto part = [&](const Ellipse& e, Rgb base, double soft = 1.5) {
                double a = e.coverage(x, y, soft);
                if (a > 0) over(c, fur(s, base, x, y, e.shade(x, y)), a);
            };
            part(tail, s.furDark);
            part(body, s.fur);
            part(pawL, s.muzzle);
            part(pawR, s.muzzle);
            if (s.cat) {
                // Pointed ears, pink inside.
                double ax = head.cx - 80 * k, ay = head.cy - 20 * k;
                double bxr = head.cx + 80 * k;
                // Drawn before the head, which then covers the base of the ears.
                double left = triangleCoverage(x, y, ax, ay, head.cx - 70 * k, head.cy - 140 * k,
                                               head.cx - 20 * k, head.cy - 70 * k);
                double right = triangleCoverage(x, y, bxr, ay, head.cx + 70 * k, head.cy - 140 * k,
                                                head.cx + 20 * k, head.cy - 70 * k);
                if (left > 0) over(c, fur(s, s.fur, x, y, 0.9), left);
                if (right > 0) over(c, fur(s, s.fur, x, y, 0.75), right);
                double innerL =
                    triangleCoverage(x, y, ax + 18 * k, ay - 20 * k, head.cx - 68 * k,
                                     head.cy - 118 * k, head.cx - 32 * k, head.cy - 70 * k);
                double innerR =
                    triangleCoverage(x, y, bxr - 18 * k, ay - 20 * k, head.cx + 68 * k,
                                     head.cy - 118 * k, head.cx + 32 * k, head.cy - 70 * k);
                over(c, rgb(225, 160, 160) * 0.85, 0.8 * innerL);
                over(c, rgb(225, 160, 160) * 0.7, 0.8 * innerR);
            }
            part(head, s.fur);
            if (!s.cat) {
                // Floppy ears hang over the head's sides.
                part(earL, s.furDark);
                part(earR, s.furDark);
            }
            // The wide soft edge melts the muzzle into the head's fur instead of outlining it.
            part(muzzle, s.muzzle, 6);
            if (s.cat) {
                // Tabby stripes on the forehead.
                double stripe = std::fabs(std::sin((x - head.cx) / (9 * k)));
                double onForehead = head.coverage(x, y) * (y < head.cy - 30 * k ? 1 : 0) *
                                    (std::fabs(x - head.cx) < 40 * k ? 1 : 0);
                over(c, s.furDark, 0.45 * onForehead * (stripe < 0.35 ? 1 : 0));
            }
            for (const Ellipse* eye : {&eyeL, &eyeR}) {
                double a = eye->coverage(x, y, 1.2);
                if (a <= 0) continue;
                double r = std::hypot((x - eye->cx) / eye->rx, (y - eye->cy) / eye->ry);
                Rgb iris = mix(s.iris * 1.3, s.iris * 0.6, r);
                // Below 1 means inside the pupil: a vertical slit for a cat, 28% of the half-width
                // to each side, and a disc of 55% of the radius for a dog.
                double pupil = s.cat ? std::fabs(x - eye->cx) / (eye->rx * 0.28) : r / 0.55;
                Rgb eyeColour = pupil < 1 ? rgb(12, 10, 10) : iris;
                over(c, eyeColour, a);
                // The light caught in the eye.
                double hl =
                    std::hypot(x - (eye->cx - eye->rx * 0.35), y - (eye->cy - eye->ry * 0.4));
                if (hl < eye->rx * 0.28) over(c, rgb(255, 255, 255), 0.9 * a);
            }
            double n = nose.coverage(x, y, 1.5);
            if (n > 0) {
                Rgb noseColour = s.cat ? rgb(200, 120, 125) : rgb(35, 28, 28);
                over(c, noseColour * nose.shade(x, y), n);
                double hl =
                    std::hypot(x - (nose.cx - nose.rx * 0.3), y - (nose.cy - nose.ry * 0.4));
                if (hl < nose.rx * 0.3) over(c, rgb(255, 255, 255), 0.35 * n);
            }
            // Mouth: two short curves under the nose.
            for (double side : {-1.0, 1.0}) {
                double mx = nose.cx + side * 12 * k, my = nose.cy + 14 * k;
                double d = std::fabs(std::hypot(x - mx, y - my) - 12 * k);
                // Keeps the lower half of each circle's outline. The circles touch under the
                // nose's centre, so the two arcs meet there.
                if (d < 1.6 && y > my && std::fabs(x - mx) < 12 * k) over(c, rgb(60, 40, 40), 0.6);
            }
            // The lens: darker corners and grain.
            double vx = (x - kWidth / 2.0) / kWidth, vy = (y - kHeight / 2.0) / kHeight;
            // The factor is 1 at the centre, 0.775 at the middle of a side and 0.55 in a corner.
            c = c * (1 - 0.9 * (vx * vx + vy * vy));
            // At most 0.025 either way, about 6 levels of 255. The same amount goes to all three
            // channels, so grain alters brightness rather than tint.
            double grain = (hash(px, py, s.seed + 99) - 0.5) * 0.05;
            c = c + Rgb{grain, grain, grain};
            pixels[static_cast<size_t>(py) * kWidth + px] = pack(c);
        }
    }
    return std::make_shared<pf::Image>(kWidth, kHeight, std::move(pixels), 1, false);
}

bool writePetPhotos(const std::filesystem::path& folder) {
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(folder, ec);
    for (int i = 0; i < kPetPhotoCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i + 1);
        auto image = drawPetPhoto(i);
        // Stops at the first failure; pictures written before it stay on disk.
        if (!image || !image->writeJPEG((folder / name).string(), 0.88)) return false;
    }
    return true;
}
