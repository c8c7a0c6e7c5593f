// Draws the stand-in pictures that the screens name (tab icons, sign-in
// background and icons, arrows, faces, the home page's and the doctor's
// page's icons, the pet list's and record icons, the QR code placeholders,
// the dial pad's keys) into a folder: simple shapes and
// characters in the application's colours, not the real artwork.
//   pemo_standin_images resources/images
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "platform/media/canvas.h"

namespace {

const pf::Color kBlue = pf::Color::rgb255(70, 158, 202);
const pf::Color kGray = pf::Color::rgb255(150, 150, 150);

// Draws one picture through the callback and saves it in dir. The jpeg flag chooses the format,
// not the file's extension, so the two must agree. A failure is printed and returned, not thrown,
// which lets the caller go on with the next picture.
bool write(const std::string& dir, const std::string& file, pf::Size size,
           const std::function<void(pf::Canvas&)>& draw, bool jpeg = false) {
    pf::Canvas c(size, 1);
    draw(c);
    auto image = c.image();
    std::string path = dir + "/" + file;
    // A null image counts as a failure and is never dereferenced.
    bool ok = image && (jpeg ? image->writeJPEG(path, 0.9) : image->writePNG(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

// Draws text centred in r. The style centres it horizontally; vertically the measured height is
// used, so a text 15 high in a box 25 high starts 5 below the top.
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
    // Makes two files per tab, for example tab_home.png in grey and tab_home_b.png in blue.
    for (bool selected : {false, true}) {
        pf::Color color = selected ? kBlue : kGray;
        ok &= write(dir, name + (selected ? "_b.png" : ".png"), {25, 25}, [&](pf::Canvas& c) {
            // The radius 11.5 is half of the side 23, which turns the rounded square into a
            // circle.
            c.strokeRect(pf::Rect(1, 1, 23, 23), color, 1.5, 11.5);
            glyph(c, ch, pf::Rect(0, 0, 25, 25), 13, color);
        });
    }
    return ok;
}

// Draws a head and shoulders on a disc, with the figure scaled by the width. The callers pass
// square sizes, for which the clip below is a circle.
void person(pf::Canvas& c, pf::Size s, pf::Color background, pf::Color figure) {
    c.fillEllipse(pf::Rect(0, 0, s.width, s.height), background);
    double w = s.width;
    // Centred: the head starts at 0.34 of the width and half its own width is 0.16, together 0.5.
    c.fillEllipse(pf::Rect(w * 0.34, w * 0.18, w * 0.32, w * 0.32), figure);
    c.save();
    // The shoulders reach below the picture: at width 80 their ellipse runs from 44.8 to 92.8. The
    // clip cuts them to the disc, and restore lifts it again so that later drawing, such as the
    // lines in icon_06.png, is not cut.
    c.clipToRect(pf::Rect(0, 0, w, s.height), w / 2);
    c.fillEllipse(pf::Rect(w * 0.18, w * 0.56, w * 0.64, w * 0.6), figure);
    c.restore();
}

// A white character on a round badge of a colour (list and menu icons).
bool badge(const std::string& dir, const std::string& file, pf::Size size, pf::Color color,
           const std::string& ch) {
    return write(dir, file, size, [&](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, size.width, size.height), color);
        // The character is half the badge's height: 15 for a 30 high badge, 13 for a 26 high one.
        glyph(c, ch, pf::Rect(0, 0, size.width, size.height), size.height * 0.5,
              pf::Color::white());
    });
}

// A white outlined tile with a character: the home page's menu icons, drawn
// to sit on the tiles' own colours.
bool tileIcon(const std::string& dir, const std::string& file, const std::string& ch) {
    return write(dir, file, {29, 29}, [&](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 27, 27), pf::Color::white(), 1.5, 6);
        glyph(c, ch, pf::Rect(0, 0, 29, 29), 15, pf::Color::white());
    });
}

// Three finder squares and a few modules: reads as "a QR code" at any size.
void qrPattern(pf::Canvas& c, double side, pf::Color ink) {
    // Not rounded to whole pixels: a side of 200 gives about 9.52 per module, a side of 20 about
    // 0.95.
    double m = side / 21;  // one module of a 21-module code
    c.fillRect(pf::Rect(0, 0, side, side), pf::Color::white());
    // Top-left module of each finder square. They are 7 modules wide, so 14 + 7 = 21 puts them
    // flush with the far edges; the fourth corner has none.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{14, 0}, std::pair{0, 14}}) {
        // Squares of 7, 5 and 3 modules in ink, white and ink leave a ring one module thick around
        // a solid centre. Each covers part of the one before, so the order matters.
        c.fillRect(pf::Rect(x * m, y * m, 7 * m, 7 * m), ink);
        c.fillRect(pf::Rect((x + 1) * m, (y + 1) * m, 5 * m, 5 * m), pf::Color::white());
        c.fillRect(pf::Rect((x + 2) * m, (y + 2) * m, 3 * m, 3 * m), ink);
    }
    for (int i = 0; i < 21; ++i) {
        for (int j = 0; j < 21; ++j) {
            // Keeps 8 modules clear at each finder corner, the 7 of the square and a white margin
            // of one.
            bool finder = (i < 8 && j < 8) || (i > 12 && j < 8) || (i < 8 && j > 12);
            // A fixed formula scatters the ink, so each run draws the same pattern. At i = 8, j =
            // 0 it gives 56 % 5 = 1 and the module is inked; at i = 9, j = 0 it gives 63 % 5 = 3
            // and it stays white.
            if (!finder && (i * 7 + j * 3 + i * j) % 5 < 2) {
                c.fillRect(pf::Rect(i * m, j * m, m, m), ink);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Takes exactly one argument, the output folder. Exit status 2 means wrong usage, 1 that at
    // least one picture failed.
    if (argc != 2) {
        std::fprintf(stderr, "usage: pemo_standin_images OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    // Makes missing parent folders as well; a folder that already exists is kept, and pictures of
    // the same names are written anew.
    std::filesystem::create_directories(dir);
    bool ok = true;

    // Here and below, &= evaluates its right side even when ok is already false, so one failed
    // picture does not stop the others. With && the rest would be skipped.
    ok &= write(dir, "bg_start.png", {375, 667}, [](pf::Canvas& c) {
        // Light blue at the top fading to near white.
        for (int y = 0; y < 667; ++y) {
            // Divided by the last row, 666, so t runs from exactly 0 to 1 and the colour from
            // (120, 190, 230) to (230, 245, 252).
            double t = y / 666.0;
            c.fillRect(pf::Rect(0, y, 375, 1),
                       pf::Color::rgb255(120 + t * 110, 190 + t * 55, 230 + t * 22));
        }
    });
    ok &= write(dir, "icon_login_img.png", {60, 60}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 60, 60), pf::Color::white());
        // Inset by 4 on each side, which leaves a white ring around the blue disc.
        c.fillEllipse(pf::Rect(4, 4, 52, 52), kBlue);
        glyph(c, "宠", pf::Rect(0, 0, 60, 60), 28, pf::Color::white());
    });
    ok &= write(dir, "icon_phone.png", {20, 20}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(5, 1, 10, 18), pf::Color::white(), 1.5, 2);
        c.fillRect(pf::Rect(8.5, 15, 3, 2), pf::Color::white());
    });
    ok &= write(dir, "icon_pwd.png", {20, 20}, [](pf::Canvas& c) {
        // The shackle: the arc ends at x = 10 - 4.5 and 10 + 4.5, where the two lines carry it
        // down to the lock's body at y = 10.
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
        // Two strokes meeting at (8, 7.5), half the height, form an arrowhead pointing right.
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
            // JPEG has no transparency, so the corners outside the disc need a colour of their
            // own.
            c.fillRect(pf::Rect(0, 0, 80, 80), pf::Color::white());
            person(c, {80, 80}, pf::Color::rgb255(230, 230, 230), kGray);
        },
        true);
    // The home page.
    ok &= write(dir, "home_add.png", {25, 25}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 23, 23), pf::Color::white(), 1.5, 11.5);
        // Both arms are 12 long and cross at 12.5, the middle of the ring.
        c.strokeLine({12.5, 6.5}, {12.5, 18.5}, pf::Color::white(), 1.8);
        c.strokeLine({6.5, 12.5}, {18.5, 12.5}, pf::Color::white(), 1.8);
    });
    ok &= write(
        dir, "bg_home.jpg", {375, 145},
        [](pf::Canvas& c) {
            for (int y = 0; y < 145; ++y) {
                // Again divided by the last row: the colour goes from (70, 158, 202), the same as
                // kBlue, to (110, 188, 222).
                double t = y / 144.0;
                c.fillRect(pf::Rect(0, y, 375, 1),
                           pf::Color::rgb255(70 + t * 40, 158 + t * 30, 202 + t * 20));
            }
            // A paw print in the right-hand corner, clear of the portrait,
            // the badge and the two lines of text the page lays over it.
            pf::Color paw = pf::Color::rgb255(255, 255, 255, 0.25);
            // The paw's colour is translucent, so overlapping shapes would show a brighter patch.
            // The parts stay apart: the outer toes end at y = 56 and the pad starts at 58.
            c.fillEllipse(pf::Rect(309, 58, 38, 31), paw);
            for (auto [x, y] : {std::pair{300.0, 40.0}, std::pair{314.0, 28.0},
                                std::pair{332.0, 28.0}, std::pair{346.0, 40.0}}) {
                c.fillEllipse(pf::Rect(x, y, 13, 16), paw);
            }
        },
        true);
    ok &= tileIcon(dir, "zarv_new_icon.png", "码");
    ok &= tileIcon(dir, "zarv_icon_13.png", "话");
    ok &= tileIcon(dir, "zarv_icon_31.png", "表");
    ok &= tileIcon(dir, "zarv_icon_34.png", "日");
    ok &= write(dir, "schedule_20.png", {20, 20}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(2, 4, 16, 14), kGray, 1.2, 2);
        // The filled band is the calendar's header, the two short lines its binding and the blue
        // square a marked day.
        c.fillRect(pf::Rect(2, 4, 16, 4), kGray);
        c.strokeLine({6, 2}, {6, 6}, kGray, 1.5);
        c.strokeLine({14, 2}, {14, 6}, kGray, 1.5);
        c.fillRect(pf::Rect(5, 11, 3, 3), kBlue);
    });

    // The doctor's page and the profile.
    ok &= badge(dir, "zarv_icon_21.png", {30, 30}, pf::Color::rgb255(78, 181, 255), "工");
    ok &= badge(dir, "zarv_icon_25.png", {30, 30}, pf::Color::rgb255(255, 181, 4), "介");
    ok &= badge(dir, "zarv_icon_36.png", {30, 30}, pf::Color::rgb255(150, 150, 150), "设");
    ok &= badge(dir, "icon_zarv_03.png", {20, 20}, pf::Color::rgb255(78, 181, 255), "男");
    ok &= badge(dir, "icon_zarv_05.png", {20, 20}, pf::Color::rgb255(237, 86, 129), "女");
    // The QR code screen's placeholder until the code arrives (also the
    // doctor's page header's code mark).
    ok &= write(dir, "zarv_icon_29.png", {200, 200}, [](pf::Canvas& c) {
        qrPattern(c, 200, pf::Color::rgb255(200, 200, 200));
        // Covers the middle of the pattern, 70 in from each side, so the character stays readable.
        // It has to be drawn after the pattern.
        c.fillRect(pf::Rect(70, 70, 60, 60), pf::Color::white(), 8);
        glyph(c, "码", pf::Rect(70, 70, 60, 60), 36, kGray);
    });
    ok &= write(dir, "ico_codebar_example.png", {20, 20},
                [](pf::Canvas& c) { qrPattern(c, 20, kGray); });

    // The pet list and records.
    ok &= badge(dir, "zarv_icon_46.png", {24, 26}, pf::Color::rgb255(58, 221, 81), "话");
    ok &= badge(dir, "zarv_icon_63.png", {24, 26}, pf::Color::rgb255(200, 200, 200), "话");
    ok &= write(dir, "treatment_add.png", {70, 70}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 68, 68), kGray, 1.5, 4);
        // The plus is centred at (35, 35) with strokes 30 long.
        c.strokeLine({35, 20}, {35, 50}, kGray, 2);
        c.strokeLine({20, 35}, {50, 35}, kGray, 2);
    });
    ok &= write(dir, "icon_circle.png", {10, 10}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 10, 10), kBlue);
        // A white centre of 5 inside the dot of 10 leaves a blue ring 2.5 thick.
        c.fillEllipse(pf::Rect(2.5, 2.5, 5, 5), pf::Color::white());
    });
    ok &= write(dir, "line.png", {320, 1}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0, 0, 320, 1), pf::Color::rgb255(223, 223, 223));
    });

    // The dial pad's keys: delete, contacts, call.
    ok &= write(dir, "ico_delete.png", {30, 20}, [](pf::Canvas& c) {
        // The two slanted lines meet at the left edge, half-way up, and end at the corners of the
        // box, giving the key its pointed side. The last two lines cross inside the box.
        c.strokeLine({1, 10}, {9, 2}, kGray, 1.5);
        c.strokeLine({1, 10}, {9, 18}, kGray, 1.5);
        c.strokeRect(pf::Rect(9, 2, 20, 16), kGray, 1.5, 2);
        c.strokeLine({14, 6}, {22, 14}, kGray, 1.5);
        c.strokeLine({22, 6}, {14, 14}, kGray, 1.5);
    });
    ok &= write(dir, "icon_06.png", {36, 29}, [](pf::Canvas& c) {
        // The figure takes the left 29 of the 36 width, leaving room for the three list lines that
        // start at x = 30.
        person(c, {29, 29}, pf::Color::rgb255(247, 147, 30), pf::Color::white());
        c.fillRect(pf::Rect(30, 8, 6, 2), pf::Color::white());
        c.fillRect(pf::Rect(30, 14, 6, 2), pf::Color::white());
        c.fillRect(pf::Rect(30, 20, 6, 2), pf::Color::white());
    });
    ok &= write(dir, "icon_03.png", {33, 33}, [](pf::Canvas& c) {
        // White with no background drawn, so the character shows only on a coloured key.
        glyph(c, "拨", pf::Rect(0, 0, 33, 33), 22, pf::Color::white());
    });
    return ok ? 0 : 1;
}
