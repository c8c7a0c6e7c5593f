// Draws the stand-in pictures that the screens name (tab icons, sign-in
// background and icons, arrows, faces) into a folder: simple shapes and
// characters in the application's colours, not the real artwork.
//   pemo_standin_images resources/images
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/media/canvas.h"

namespace {

const pf::Color kBlue = pf::Color::rgb255(70, 158, 202);
const pf::Color kGray = pf::Color::rgb255(150, 150, 150);

bool write(const std::string& dir, const std::string& file, pf::Size size,
           const std::function<void(pf::Canvas&)>& draw, bool jpeg = false) {
    pf::Canvas c(size, 1);
    draw(c);
    auto image = c.image();
    std::string path = dir + "/" + file;
    bool ok = image && (jpeg ? image->writeJPEG(path, 0.9) : image->writePNG(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

void glyph(pf::Canvas& c, const std::string& text, pf::Rect r, double size, pf::Color color) {
    pf::TextStyle style;
    style.font = pf::Font::boldSystem(size);
    style.color = color;
    style.alignment = pf::TextAlignment::Center;
    pf::Size m = pf::measureText(text, style.font, r.size);
    c.drawText(text, pf::Rect(r.x(), r.y() + (r.height() - m.height) / 2, r.width(), m.height),
               style);
}

// A round tab icon holding one character.
bool tabIcon(const std::string& dir, const std::string& name, const std::string& ch) {
    bool ok = true;
    for (bool selected : {false, true}) {
        pf::Color color = selected ? kBlue : kGray;
        ok &= write(dir, name + (selected ? "_b.png" : ".png"), {25, 25}, [&](pf::Canvas& c) {
            c.strokeRect(pf::Rect(1, 1, 23, 23), color, 1.5, 11.5);
            glyph(c, ch, pf::Rect(0, 0, 25, 25), 13, color);
        });
    }
    return ok;
}

void person(pf::Canvas& c, pf::Size s, pf::Color background, pf::Color figure) {
    c.fillEllipse(pf::Rect(0, 0, s.width, s.height), background);
    double w = s.width;
    c.fillEllipse(pf::Rect(w * 0.34, w * 0.18, w * 0.32, w * 0.32), figure);
    c.save();
    c.clipToRect(pf::Rect(0, 0, w, s.height), w / 2);
    c.fillEllipse(pf::Rect(w * 0.18, w * 0.56, w * 0.64, w * 0.6), figure);
    c.restore();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pemo_standin_images OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    bool ok = true;

    ok &= write(dir, "bg_start.png", {375, 667}, [](pf::Canvas& c) {
        // Light blue at the top fading to near white.
        for (int y = 0; y < 667; ++y) {
            double t = y / 666.0;
            c.fillRect(pf::Rect(0, y, 375, 1),
                       pf::Color::rgb255(120 + t * 110, 190 + t * 55, 230 + t * 22));
        }
    });
    ok &= write(dir, "icon_login_img.png", {60, 60}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 60, 60), pf::Color::white());
        c.fillEllipse(pf::Rect(4, 4, 52, 52), kBlue);
        glyph(c, "宠", pf::Rect(0, 0, 60, 60), 28, pf::Color::white());
    });
    ok &= write(dir, "icon_phone.png", {20, 20}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(5, 1, 10, 18), pf::Color::white(), 1.5, 2);
        c.fillRect(pf::Rect(8.5, 15, 3, 2), pf::Color::white());
    });
    ok &= write(dir, "icon_pwd.png", {20, 20}, [](pf::Canvas& c) {
        c.strokeArc({10, 8}, 4.5, M_PI, 2 * M_PI, pf::Color::white(), 1.5);
        c.strokeLine({5.5, 8}, {5.5, 10}, pf::Color::white(), 1.5);
        c.strokeLine({14.5, 8}, {14.5, 10}, pf::Color::white(), 1.5);
        c.fillRect(pf::Rect(3, 10, 14, 9), pf::Color::white(), 2);
    });
    ok &= tabIcon(dir, "tab_home", "首");
    ok &= tabIcon(dir, "tab_patient", "宠");
    ok &= tabIcon(dir, "tab_welfare", "讯");
    ok &= tabIcon(dir, "tab_me", "我");
    ok &= write(dir, "account_arrow.png", {10, 15}, [](pf::Canvas& c) {
        c.strokeLine({2, 1.5}, {8, 7.5}, kGray, 1.5);
        c.strokeLine({8, 7.5}, {2, 13.5}, kGray, 1.5);
    });
    ok &= write(dir, "icon_face_03.png", {150, 150}, [](pf::Canvas& c) {
        person(c, {150, 150}, pf::Color::rgb255(225, 236, 244), kBlue);
    });
    ok &= write(dir, "default_headimage.png", {80, 80}, [](pf::Canvas& c) {
        person(c, {80, 80}, pf::Color::rgb255(230, 230, 230), kGray);
    });
    ok &= write(
        dir, "headImage.jpg", {80, 80},
        [](pf::Canvas& c) {
            c.fillRect(pf::Rect(0, 0, 80, 80), pf::Color::white());
            person(c, {80, 80}, pf::Color::rgb255(230, 230, 230), kGray);
        },
        true);
    return ok ? 0 : 1;
}
