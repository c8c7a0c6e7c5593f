// Draws the stand-in pictures that the screens name (tab icons, sign-in
// background and icons, arrows, faces, the home page's and the doctor's
// page's icons, the pet list's and record icons, the QR code placeholders,
// the dial pad's keys) into a folder: simple shapes and
// characters in the application's colours, not the real artwork. With a
// second folder, also the messaging kit's bundle there: its pictures and the
// new-message sound "sms-received.caf" (a short two-note chime of our own).
//   pemo_standin_images resources/images resources/Vessiq.bundle
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/canvas.h"

namespace {

// The same 70, 158, 202 is written out again as the top colour of bg_home.jpg in main, so a change
// here has to be repeated there to keep the two matching.
const pf::Color kBlue = pf::Color::rgb255(70, 158, 202);
const pf::Color kGray = pf::Color::rgb255(150, 150, 150);

// Each picture passes through here: `draw` paints a fresh canvas, and the result is saved as
// `file` in `dir` and reported on stdout. `draw` runs to its end inside this call, which is why
// callers can pass lambdas that capture locals and loop variables by reference. The folder is not
// made here; main and kitBundle create theirs before the first call.
bool write(const std::string& dir, const std::string& file, pf::Size size,
           const std::function<void(pf::Canvas&)>& draw, bool jpeg = false) {
    pf::Canvas c(size, 1);
    draw(c);
    auto image = c.image();
    std::string path = dir + "/" + file;
    // A null image short-circuits to false, so nothing is written and the line reads FAILED. The
    // 0.9 quality applies to JPEG output alone.
    bool ok = image && (jpeg ? image->writeJPEG(path, 0.9) : image->writePNG(path));
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

// Centres `text` in `r`: the style's alignment handles the horizontal axis, and the measured
// height gives the vertical offset. Text 15 high in a 25 high box at y 0 starts at y 5. Callers
// therefore pass the whole area to centre in, not a text origin.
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
    // `&=` on a bool does not short-circuit, so after one failed picture the rest are still
    // written and the failure is kept. The whole program collects its results this way.
    bool ok = true;
    for (bool selected : {false, true}) {
        pf::Color color = selected ? kBlue : kGray;
        // The plain name is the gray, unselected icon and the "_b" name the blue, selected one:
        // "tab_home" gives tab_home.png and tab_home_b.png. The radius 11.5 is half of 23, which
        // turns the rectangle into a circle.
        ok &= write(dir, name + (selected ? "_b.png" : ".png"), {25, 25}, [&](pf::Canvas& c) {
            c.strokeRect(pf::Rect(1, 1, 23, 23), color, 1.5, 11.5);
            glyph(c, ch, pf::Rect(0, 0, 25, 25), 13, color);
        });
    }
    return ok;
}

// Draws a head and shoulders on a disc. The figure is laid out from the width alone, so it fits
// only a square `s`. Pixels outside the disc are left untouched, which matters to a caller that
// saves a JPEG.
void person(pf::Canvas& c, pf::Size s, pf::Color background, pf::Color figure) {
    c.fillEllipse(pf::Rect(0, 0, s.width, s.height), background);
    double w = s.width;
    c.fillEllipse(pf::Rect(w * 0.34, w * 0.18, w * 0.32, w * 0.32), figure);
    c.save();
    // The shoulders reach from 0.56 to 1.16 of the width, past the bottom of the disc. At width 60
    // that is 33.6 to 69.6, so the clip, a circle of radius w / 2, trims them to the disc's edge.
    // Save and restore keep the clip from affecting what a caller draws afterwards.
    c.clipToRect(pf::Rect(0, 0, w, s.height), w / 2);
    c.fillEllipse(pf::Rect(w * 0.18, w * 0.56, w * 0.64, w * 0.6), figure);
    c.restore();
}

// A white character on a round badge of a colour (list and menu icons).
bool badge(const std::string& dir, const std::string& file, pf::Size size, pf::Color color,
           const std::string& ch) {
    // The disc fills the whole size, so a size such as 24 x 26 gives a slightly tall ellipse. The
    // character scales with the height: 15 for a 30 high badge, 13 for a 26 high one.
    return write(dir, file, size, [&](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, size.width, size.height), color);
        glyph(c, ch, pf::Rect(0, 0, size.width, size.height), size.height * 0.5,
              pf::Color::white());
    });
}

// A white outlined tile with a character: the home page's menu icons, drawn
// to sit on the tiles' own colours.
bool tileIcon(const std::string& dir, const std::string& file, const std::string& ch) {
    // Nothing is painted behind the outline and the character, so the tile's own colour shows
    // through.
    return write(dir, file, {29, 29}, [&](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 27, 27), pf::Color::white(), 1.5, 6);
        glyph(c, ch, pf::Rect(0, 0, 29, 29), 15, pf::Color::white());
    });
}

// Three finder squares and a few modules: reads as "a QR code" at any size.
void qrPattern(pf::Canvas& c, double side, pf::Color ink) {
    double m = side / 21;  // one module of a 21-module code
    c.fillRect(pf::Rect(0, 0, side, side), pf::Color::white());
    // Each finder is three nested squares of 7, 5 and 3 modules, painted from the outside in so
    // that the later ones cover the middle of the earlier. The origin 14 is 21 - 7, which puts a
    // finder flush with the far edge.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{14, 0}, std::pair{0, 14}}) {
        c.fillRect(pf::Rect(x * m, y * m, 7 * m, 7 * m), ink);
        c.fillRect(pf::Rect((x + 1) * m, (y + 1) * m, 5 * m, 5 * m), pf::Color::white());
        c.fillRect(pf::Rect((x + 2) * m, (y + 2) * m, 3 * m, 3 * m), ink);
    }
    for (int i = 0; i < 21; ++i) {
        for (int j = 0; j < 21; ++j) {
            // Keeps 8 modules clear at each finder corner: its 7 and one blank module as a
            // separator. On the far side that means starting from index 13, one before the
            // finder's origin at 14.
            bool finder = (i < 8 && j < 8) || (i > 12 && j < 8) || (i < 8 && j > 12);
            // Plain arithmetic scatters the modules, so each run draws the same picture. In row j
            // = 0, i = 8 gives 56 % 5 = 1 and is inked, while i = 9 gives 63 % 5 = 3 and stays
            // white.
            if (!finder && (i * 7 + j * 3 + i * j) % 5 < 2) {
                c.fillRect(pf::Rect(i * m, j * m, m, m), ink);
            }
        }
    }
}

// ---- the messaging kit's bundle

const pf::Color kBubbleFrom = pf::Color::white();
const pf::Color kBubbleTo = pf::Color::rgb255(162, 222, 255);
const pf::Color kLine = pf::Color::rgb255(191, 191, 191);

// A chat bubble with its tail on the left (from) or the right (to), drawn to
// be stretched between its caps.
bool bubble(const std::string& dir, const std::string& file, bool tailRight, pf::Color fill) {
    // The body is 32 wide in a 40 wide picture, and the rest is left for the tail: x 7 to 39 with
    // the tail on the left, x 1 to 33 with it on the right.
    return write(dir, file, {40, 40}, [&](pf::Canvas& c) {
        double x = tailRight ? 1 : 7;
        c.fillRect(pf::Rect(x, 1, 32, 38), fill, 6);
        c.strokeRect(pf::Rect(x, 1, 32, 38), kLine, 0.6, 6);
        double tip = tailRight ? 39 : 1;
        double base = tailRight ? 33 : 7;
        // The tail is a fan of 11 lines from one tip at y 15 to base points from y 12 to 17. It is
        // drawn after the outline and in the fill colour, so it covers the border where tail and
        // body meet. Steps of 0.5 are exact in binary, so d = 5 is reached.
        for (double d = 0; d <= 5; d += 0.5) {
            c.strokeLine({tip, 15}, {base, 12 + d}, fill, 1.2);
        }
    });
}

// A speaker with `waves` arcs (0 to 3) facing right, or mirrored.
bool speaker(const std::string& dir, const std::string& file, bool mirrored, int waves,
             pf::Color color) {
    return write(dir, file, {16, 16}, [&](pf::Canvas& c) {
        // The dot sits near the edge the sound comes from, leaving room for the widest arc: its
        // radius is 10.5, so from x 3 it reaches 13.5, and mirrored from x 13 it reaches 2.5, both
        // within the 16 pixels.
        double cx = mirrored ? 13 : 3;
        c.fillEllipse(pf::Rect(cx - 2, 6, 4, 4), color);
        for (int i = 1; i <= waves; ++i) {
            double r = 3.5 * i;
            // Arcs open 0.7 radians to each side of the facing direction, which is 0 for right and
            // pi for left. With `waves` 0 the loop does not run and the dot stands alone.
            double a = mirrored ? M_PI : 0;
            c.strokeArc({cx, 8}, r, a - 0.7, a + 0.7, color, 1.3);
        }
    });
}

// A round or square button face holding a character.
bool face(const std::string& dir, const std::string& file, pf::Size size, pf::Color color,
          const std::string& ch, bool round = true) {
    return write(dir, file, size, [&](pf::Canvas& c) {
        pf::Rect r(1, 1, size.width - 2, size.height - 2);
        // Half the shorter side as radius makes a circle of a square face: 34 x 34 gives a 32 x 32
        // outline with radius 16. A face that is not round gets corners of radius 4.
        c.strokeRect(r, color, 1.2, round ? std::min(r.width(), r.height()) / 2 : 4);
        glyph(c, ch, pf::Rect(0, 0, size.width, size.height), size.height * 0.48, color);
    });
}

// A Core Audio file of 16-bit mono samples at 16 kHz.
bool writeCaf(const std::string& path, const std::vector<int16_t>& samples) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    auto u32 = [&](uint32_t v) {
        u16(static_cast<uint16_t>(v >> 16));
        u16(static_cast<uint16_t>(v));
    };
    auto u64 = [&](uint64_t v) {
        u32(static_cast<uint32_t>(v >> 32));
        u32(static_cast<uint32_t>(v));
    };
    // Appends exactly four characters without the terminating zero, so `t` must hold at least
    // four.
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    tag("caff");
    u16(1);  // file version
    u16(0);  // flags
    tag("desc");
    // The size of the "desc" chunk's body, not counting its tag or this field: an 8 byte rate, the
    // 4 byte format tag and five 4 byte numbers make 32. Adding or dropping a field below means
    // changing it.
    u64(32);
    double rate = 16000;
    uint64_t rateBits = 0;
    static_assert(sizeof rate == sizeof rateBits);
    // Copies the bits of the double into an integer so that u64 can emit them high byte first.
    // Converting the value instead would store the integer 16000, not the floating-point pattern
    // the format asks for.
    std::memcpy(&rateBits, &rate, sizeof rate);
    u64(rateBits);
    tag("lpcm");
    u32(2);   // little-endian samples
    u32(2);   // bytes per packet
    u32(1);   // frames per packet
    u32(1);   // channels
    u32(16);  // bits per channel
    tag("data");
    // The 4 counts the edit count, which belongs to the chunk's body. The chime's 5120 samples
    // give 4 + 10240 = 10244.
    u64(4 + samples.size() * 2);
    u32(0);  // edit count
    // Samples go out low byte first, unlike the header, to agree with the little-endian flag
    // above: 9000, which is 0x2328, becomes 28 23. Changing one without the other would turn the
    // sound into noise.
    for (int16_t s : samples) {
        out.push_back(static_cast<uint8_t>(s & 0xFF));
        out.push_back(static_cast<uint8_t>((s >> 8) & 0xFF));
    }
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // A file that cannot be opened leaves the stream in a failed state, in which write does
    // nothing, so that case also ends as false and FAILED.
    bool ok = static_cast<bool>(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.c_str());
    return ok;
}

// Two soft notes, E6 then A6, each fading out: 0.32 s in all.
std::vector<int16_t> chime() {
    std::vector<int16_t> samples;
    // Must equal the rate that writeCaf puts into its header, otherwise pitch and length both
    // shift.
    const double rate = 16000;
    for (auto [freq, seconds] : {std::pair{1318.5, 0.12}, std::pair{1760.0, 0.2}}) {
        // 0.12 s gives 1920 samples and 0.2 s gives 3200, 5120 in all. Time restarts at 0 for each
        // note, so each begins at zero level with its own attack.
        int n = static_cast<int>(seconds * rate);
        for (int i = 0; i < n; ++i) {
            double t = i / rate;
            // The level rises linearly over the first 5 ms (80 samples), which avoids a click at
            // the start. The exponential then lets it fall to about 0.19 by the end of the first
            // note and about 0.06 by the end of the second.
            double attack = std::min(1.0, t / 0.005);
            double envelope = attack * std::exp(-t * 14);
            double v = std::sin(2 * M_PI * freq * t) + 0.3 * std::sin(4 * M_PI * freq * t);
            // The tone and its octave at 0.3 add up to less than 1.3, so the peak stays below 1.3
            // * 9000 = 11700, well inside the 16-bit range. Raising the gain beyond about 25000
            // would lose that guarantee.
            samples.push_back(static_cast<int16_t>(v * envelope * 9000));
        }
    }
    return samples;
}

// Fills the kit's folder: first the sound, then the pictures by the part of the chat they belong
// to. An existing folder is kept and files of the same name are replaced. The result is true when
// each write succeeded.
bool kitBundle(const std::string& dir) {
    std::filesystem::create_directories(dir);
    bool ok = writeCaf(dir + "/sms-received.caf", chime());
    const pf::Color ink = pf::Color::rgb255(120, 120, 120);

    // Chat rows.
    ok &= bubble(dir, "chat_from_bg_normal.png", false, kBubbleFrom);
    ok &= bubble(dir, "chat_to_bg_normal.png", true, kBubbleTo);
    for (int i = 0; i < 4; ++i) {
        // Frames 1 to 3 show 1 to 3 arcs, frame 0 all three, as a speaker that plays.
        int waves = i == 0 ? 3 : i;
        ok &= speaker(dir, "from_voice_play" + std::to_string(i) + ".png", false, waves, ink);
        ok &= speaker(dir, "to_voice_play" + std::to_string(i) + ".png", true, waves, ink);
    }
    // The unnumbered pictures show the same three arcs as frame 0, so the icon does not jump when
    // an animation over the frames begins or ends.
    ok &= speaker(dir, "from_voice_play.png", false, 3, ink);
    ok &= speaker(dir, "to_voice_play.png", true, 3, ink);
    ok &= write(dir, "voice_unread.png", {8, 8}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 8, 8), pf::Color::rgb255(255, 59, 48));
    });
    ok &= write(dir, "message_send_fail_status.png", {20, 20}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 20, 20), pf::Color::rgb255(255, 59, 48));
        glyph(c, "!", pf::Rect(0, 0, 20, 20), 13, pf::Color::white());
    });
    // Just the red disc: the number is not part of the picture.
    ok &= write(dir, "conversation_item_unreadcount_icon.png", {18, 18}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 18, 18), pf::Color::rgb255(255, 59, 48));
    });
    ok &= write(dir, "qv_richcontentmsg_placeholder.png", {60, 60}, [&](pf::Canvas& c) {
        c.fillRect(pf::Rect(0, 0, 60, 60), pf::Color::rgb255(230, 230, 230));
        glyph(c, "图", pf::Rect(0, 0, 60, 60), 24, ink);
    });
    ok &= write(dir, "up.png", {124, 36}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0, 0, 124, 36), pf::Color::white(), 18);
        c.strokeRect(pf::Rect(0.5, 0.5, 123, 35), kLine, 1, 18);
        // Two strokes meeting at 22, 15 form an arrow pointing up, as y grows downwards.
        c.strokeLine({16, 21}, {22, 15}, kBlue, 1.5);
        c.strokeLine({22, 15}, {28, 21}, kBlue, 1.5);
    });
    ok &= write(dir, "no_message_img.png", {120, 120}, [&](pf::Canvas& c) {
        c.strokeRect(pf::Rect(10, 20, 100, 70), kLine, 2, 12);
        glyph(c, "...", pf::Rect(10, 20, 100, 70), 30, kLine);
    });
    ok &= write(dir, "network_status_warning.png", {20, 20}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 20, 20), pf::Color::rgb255(255, 149, 0));
        glyph(c, "!", pf::Rect(0, 0, 20, 20), 13, pf::Color::white());
    });
    ok &= write(dir, "exclamation.png", {60, 60}, [&](pf::Canvas& c) {
        c.strokeRect(pf::Rect(2, 2, 56, 56), ink, 2, 28);
        glyph(c, "!", pf::Rect(0, 0, 60, 60), 34, ink);
    });
    ok &= write(dir, "broken.png", {60, 60}, [&](pf::Canvas& c) {
        // The crack runs from the frame's top edge at y 10 through its middle to the bottom edge
        // at y 50, so it has to move along with the frame.
        c.strokeRect(pf::Rect(4, 10, 52, 40), ink, 2, 4);
        c.strokeLine({24, 10}, {32, 30}, ink, 2);
        c.strokeLine({32, 30}, {26, 50}, ink, 2);
    });

    // Portraits.
    ok &= write(dir, "default_portrait.png", {60, 60}, [](pf::Canvas& c) {
        // The size is repeated because the lambda receives just the canvas; it has to match the
        // picture's size given to write.
        person(c, {60, 60}, pf::Color::rgb255(230, 230, 230), kGray);
    });
    ok &= write(dir, "default_portrait_msg.png", {46, 46}, [](pf::Canvas& c) {
        person(c, {46, 46}, pf::Color::rgb255(230, 230, 230), kGray);
    });
    for (const auto& [file, ch] : {std::pair{"default_collection_portrait.png", "群"},
                                   std::pair{"default_discussion_collection_portrait.png", "讨"}}) {
        // `ch = ch` makes a copy of the structured binding, since capturing a binding directly is
        // not allowed before C++20. `file` is used outside the lambda and needs no capture.
        ok &= write(dir, file, {46, 46}, [ch = ch](pf::Canvas& c) {
            c.fillRect(pf::Rect(0, 0, 46, 46), pf::Color::rgb255(230, 230, 230), 4);
            glyph(c, ch, pf::Rect(0, 0, 46, 46), 20, kGray);
        });
    }
    ok &= badge(dir, "portrait_kefu.png", {46, 46}, kBlue, "客");
    for (const auto& [file, ch] : {std::pair{"default_group_portrait.png", "群"},
                                   std::pair{"default_discussion_portrait.png", "讨"}}) {
        ok &= write(dir, file, {46, 46}, [ch = ch](pf::Canvas& c) {
            c.fillRect(pf::Rect(0, 0, 46, 46), pf::Color::rgb255(230, 230, 230), 4);
            glyph(c, ch, pf::Rect(0, 0, 46, 46), 20, kGray);
        });
    }
    ok &= write(dir, "delete_member_tip.png", {20, 20}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 20, 20), pf::Color::rgb255(228, 54, 62));
        c.strokeLine({5, 10}, {15, 10}, pf::Color::white(), 2);
    });

    // The input bar and its boards.
    ok &= face(dir, "chat_setmode_voice_btn_normal.png", {34, 34}, ink, "音");
    // The selected faces differ from the normal ones in colour alone, so swapping them does not
    // move the character.
    ok &= face(dir, "chat_setmode_voice_btn_selected.png", {34, 34}, kBlue, "音");
    ok &= face(dir, "chat_setmode_key_btn_normal.png", {34, 34}, ink, "键");
    ok &= face(dir, "chat_setmode_key_btn_selected.png", {34, 34}, kBlue, "键");
    ok &= face(dir, "chatting_biaoqing_btn_normal.png", {34, 34}, ink, "☺");
    ok &= face(dir, "chatting_biaoqing_btn_selected.png", {34, 34}, kBlue, "☺");
    ok &= face(dir, "chat_setmode_add_btn_normal.png", {34, 34}, ink, "+");
    ok &= face(dir, "pub_menu.png", {34, 34}, ink, "≡");
    ok &= face(dir, "pub_input.png", {34, 34}, ink, "键");
    ok &= write(dir, "press_for_audio.png", {40, 36}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0.5, 0.5, 39, 35), pf::Color::rgb255(248, 248, 248), 5);
        c.strokeRect(pf::Rect(0.5, 0.5, 39, 35), kLine, 1, 5);
    });
    // Same shape and outline as press_for_audio.png with a darker fill, 210 instead of 248, so a
    // press changes the shade but not the edges.
    ok &= write(dir, "press_for_audio_down.png", {40, 36}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0.5, 0.5, 39, 35), pf::Color::rgb255(210, 210, 210), 5);
        c.strokeRect(pf::Rect(0.5, 0.5, 39, 35), kLine, 1, 5);
    });
    ok &= write(dir, "emoji_btn_send_bg.png", {80, 42},
                [](pf::Canvas& c) { c.fillRect(pf::Rect(0, 0, 80, 42), kBlue); });
    // The key's point is at 1, 10, and its two slopes end on the left corners of the box at x 9.
    // ico_delete.png in main repeats these coordinates in another gray.
    ok &= write(dir, "emoji_btn_delete.png", {30, 20}, [&](pf::Canvas& c) {
        c.strokeLine({1, 10}, {9, 2}, ink, 1.5);
        c.strokeLine({1, 10}, {9, 18}, ink, 1.5);
        c.strokeRect(pf::Rect(9, 2, 20, 16), ink, 1.5, 2);
        c.strokeLine({14, 6}, {22, 14}, ink, 1.5);
        c.strokeLine({22, 6}, {14, 14}, ink, 1.5);
    });
    ok &= write(dir, "emoji_pagecontrol_normol.png", {8, 8}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 8, 8), pf::Color::rgb255(200, 200, 200));
    });
    ok &= write(dir, "emoji_pagecontrol_selected.png", {8, 8}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 8, 8), pf::Color::rgb255(120, 120, 120));
    });
    ok &= badge(dir, "actionbar_picture_icon.png", {64, 64}, pf::Color::rgb255(78, 181, 255), "图");
    ok &= badge(dir, "actionbar_camera_icon.png", {64, 64}, pf::Color::rgb255(58, 201, 121), "拍");
    ok &= badge(dir, "actionbar_location_icon.png", {64, 64}, pf::Color::rgb255(255, 149, 0), "位");
    // The popup stretches it between caps of 13 (15 at the bottom): the
    // pointer lies in the bottom-left corner, so it keeps its shape at every
    // size of the popup.
    ok &= write(dir, "public_service_submenu_bg.png", {40, 40}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0.5, 0.5, 39, 33), pf::Color::white(), 4);
        c.strokeRect(pf::Rect(0.5, 0.5, 39, 33), kLine, 1, 4);
        // Fills the pointer row by row, each row half a pixel further in and one narrower: x 5.5
        // to 10.5 at y 33, down to 7.5 to 8.5 at y 37. The first row also paints over the box's
        // bottom border, so the pointer opens into the box. The two lines after it redraw the
        // border around the tip at 8, 39, and so must come last.
        for (int i = 0; i < 6; ++i) {
            c.fillRect(pf::Rect(5.5 + i * 0.5, 33 + i, 5 - i, 1), pf::Color::white());
        }
        c.strokeLine({5, 33.5}, {8, 39}, kLine, 1);
        c.strokeLine({8, 39}, {11, 33.5}, kLine, 1);
    });
    ok &= write(dir, "public_serive_menu_icon.png", {8, 8}, [&](pf::Canvas& c) {
        for (double y : {1.0, 4.0, 7.0}) c.strokeLine({0, y}, {8, y}, ink, 1);
    });

    // Recording overlay.
    for (int i = 0; i <= 4; ++i) {
        ok &= write(dir, "voice_volume" + std::to_string(i) + ".png", {60, 60}, [&](pf::Canvas& c) {
            c.fillRect(pf::Rect(12, 6, 16, 30), pf::Color::white(), 8);
            // From 0 to pi is the lower half of the circle, as y grows downwards. The cradle's
            // lowest point is 28 + 12 = 40, where the stem begins.
            c.strokeArc({20, 28}, 12, 0, M_PI, pf::Color::white(), 2);
            c.strokeLine({20, 40}, {20, 50}, pf::Color::white(), 2);
            // Picture i has i + 1 bars, so even voice_volume0.png shows one. They climb 8 and
            // widen 3 at a time: bar 0 is at y 42 and 8 wide, bar 4 at y 10 and 20 wide, ending at
            // x 58 of 60.
            for (int b = 0; b <= i; ++b) {
                c.fillRect(pf::Rect(38, 42 - b * 8, 8 + b * 3, 4), pf::Color::white());
            }
        });
    }
    ok &= write(dir, "voice_record_cancel.png", {60, 60}, [](pf::Canvas& c) {
        c.strokeLine({16, 18}, {26, 8}, pf::Color::white(), 3);
        c.strokeLine({16, 18}, {26, 28}, pf::Color::white(), 3);
        // The right half of a circle, starting at 30, 18, level with the arrow's tip: together
        // they read as a turn back.
        c.strokeArc({30, 32}, 14, -M_PI / 2, M_PI / 2, pf::Color::white(), 3);
    });
    ok &= write(dir, "audio_press_short.png", {60, 60}, [](pf::Canvas& c) {
        glyph(c, "!", pf::Rect(0, 0, 60, 60), 40, pf::Color::white());
    });
    // The same drawing as audio_press_short.png under a second name.
    ok &= write(dir, "message_too_short.png", {60, 60}, [](pf::Canvas& c) {
        glyph(c, "!", pf::Rect(0, 0, 60, 60), 40, pf::Color::white());
    });

    // Album, maps, navigation and lists.
    ok &= write(dir, "selected.png", {22, 22}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 22, 22), pf::Color::rgb255(58, 201, 121));
        c.strokeLine({6, 11}, {10, 15}, pf::Color::white(), 2);
        c.strokeLine({10, 15}, {16, 7}, pf::Color::white(), 2);
    });
    // Same 22 x 22 size as selected.png, so one can take the other's place without a shift in
    // layout.
    ok &= write(dir, "deselect.png", {22, 22}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 20, 20), pf::Color::white(), 1.5, 10);
    });
    ok &= write(dir, "map_annotation.png", {35, 35}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(9, 2, 17, 17), pf::Color::rgb255(255, 59, 48));
        c.strokeLine({17.5, 18}, {17.5, 33}, pf::Color::rgb255(255, 59, 48), 2.5);
        // The hole shares the head's centre, 17.5, 10.5, and is painted last so that neither the
        // head nor the needle covers it.
        c.fillEllipse(pf::Rect(14, 7, 7, 7), pf::Color::white());
    });
    ok &= write(dir, "navigator_btn_back.png", {12, 20}, [](pf::Canvas& c) {
        c.strokeLine({10, 2}, {2, 10}, pf::Color::white(), 2);
        c.strokeLine({2, 10}, {10, 18}, pf::Color::white(), 2);
    });
    ok &= write(dir, "arrow.png", {8, 8}, [&](pf::Canvas& c) {
        c.strokeLine({2, 1}, {6, 4}, ink, 1.2);
        c.strokeLine({6, 4}, {2, 7}, ink, 1.2);
    });
    ok &= face(dir, "add.png", {30, 30}, ink, "+");
    // The false asks for a square face with rounded corners, where the other faces here are
    // circles.
    ok &= face(dir, "add_members.png", {55, 55}, ink, "+", false);
    ok &= face(dir, "delete_members.png", {55, 55}, ink, "−", false);
    ok &= face(dir, "Setting.png", {24, 24}, pf::Color::white(), "设");
    ok &= write(dir, "block_notification.png", {14, 14}, [&](pf::Canvas& c) {
        c.strokeRect(pf::Rect(2, 2, 10, 10), ink, 1.2, 5);
        c.strokeLine({1, 13}, {13, 1}, ink, 1.2);
    });
    return ok;
}

}  // namespace

// The first folder is required, the second optional. Exit codes: 2 for a wrong number of
// arguments, 1 when at least one file could not be written, 0 when all were.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: pemo_standin_images OUTDIR [KIT_BUNDLE_DIR]\n");
        return 2;
    }
    std::string dir = argv[1];
    std::filesystem::create_directories(dir);
    bool ok = true;

    ok &= write(dir, "bg_start.png", {375, 667}, [](pf::Canvas& c) {
        // Light blue at the top fading to near white.
        for (int y = 0; y < 667; ++y) {
            // Dividing by 666, the last row's index, makes t exactly 0 in the first row and 1 in
            // the last, so the colour runs from 120, 190, 230 to 230, 245, 252.
            double t = y / 666.0;
            c.fillRect(pf::Rect(0, y, 375, 1),
                       pf::Color::rgb255(120 + t * 110, 190 + t * 55, 230 + t * 22));
        }
    });
    ok &= write(dir, "icon_login_img.png", {60, 60}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 60, 60), pf::Color::white());
        // The smaller disc leaves a white ring 4 pixels wide around the blue.
        c.fillEllipse(pf::Rect(4, 4, 52, 52), kBlue);
        glyph(c, "宠", pf::Rect(0, 0, 60, 60), 28, pf::Color::white());
    });
    ok &= write(dir, "icon_phone.png", {20, 20}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(5, 1, 10, 18), pf::Color::white(), 1.5, 2);
        c.fillRect(pf::Rect(8.5, 15, 3, 2), pf::Color::white());
    });
    ok &= write(dir, "icon_pwd.png", {20, 20}, [](pf::Canvas& c) {
        // The lock's shackle: from pi to 2 pi is the upper half of the circle, ending at x 5.5 and
        // 14.5. The two short lines carry it down to the body at y 10.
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
            // JPEG stores no transparency, and person leaves the corners outside its disc
            // unpainted, so they need a white ground first.
            c.fillRect(pf::Rect(0, 0, 80, 80), pf::Color::white());
            person(c, {80, 80}, pf::Color::rgb255(230, 230, 230), kGray);
        },
        true);
    // The home page.
    ok &= write(dir, "home_add.png", {25, 25}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(1, 1, 23, 23), pf::Color::white(), 1.5, 11.5);
        c.strokeLine({12.5, 6.5}, {12.5, 18.5}, pf::Color::white(), 1.8);
        c.strokeLine({6.5, 12.5}, {18.5, 12.5}, pf::Color::white(), 1.8);
    });
    ok &= write(
        dir, "bg_home.jpg", {375, 145},
        [](pf::Canvas& c) {
            for (int y = 0; y < 145; ++y) {
                // The rows cover the whole canvas, so this JPEG needs no separate ground. The
                // colour runs from 70, 158, 202 to 110, 188, 222.
                double t = y / 144.0;
                c.fillRect(pf::Rect(0, y, 375, 1),
                           pf::Color::rgb255(70 + t * 40, 158 + t * 30, 202 + t * 20));
            }
            // A paw print in the right-hand corner, clear of the portrait,
            // the badge and the two lines of text the page lays over it.
            pf::Color paw = pf::Color::rgb255(255, 255, 255, 0.25);
            c.fillEllipse(pf::Rect(309, 58, 38, 31), paw);
            // The toes, each 13 wide and 16 high, touch neither each other nor the pad: they end
            // at y 56 and the pad begins at 58. An overlap would show as a brighter patch, because
            // the colour is translucent.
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
        // The pattern goes first; the white plate, centred at 100, 100, then covers its middle so
        // that the character stays readable.
        qrPattern(c, 200, pf::Color::rgb255(200, 200, 200));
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
        c.strokeLine({35, 20}, {35, 50}, kGray, 2);
        c.strokeLine({20, 35}, {50, 35}, kGray, 2);
    });
    ok &= write(dir, "icon_circle.png", {10, 10}, [](pf::Canvas& c) {
        c.fillEllipse(pf::Rect(0, 0, 10, 10), kBlue);
        // A disc of half the size in the same centre leaves a blue ring 2.5 wide.
        c.fillEllipse(pf::Rect(2.5, 2.5, 5, 5), pf::Color::white());
    });
    ok &= write(dir, "line.png", {320, 1}, [](pf::Canvas& c) {
        c.fillRect(pf::Rect(0, 0, 320, 1), pf::Color::rgb255(223, 223, 223));
    });

    // The dial pad's keys: delete, contacts, call.
    ok &= write(dir, "ico_delete.png", {30, 20}, [](pf::Canvas& c) {
        c.strokeLine({1, 10}, {9, 2}, kGray, 1.5);
        c.strokeLine({1, 10}, {9, 18}, kGray, 1.5);
        c.strokeRect(pf::Rect(9, 2, 20, 16), kGray, 1.5, 2);
        c.strokeLine({14, 6}, {22, 14}, kGray, 1.5);
        c.strokeLine({22, 6}, {14, 14}, kGray, 1.5);
    });
    ok &= write(dir, "icon_06.png", {36, 29}, [](pf::Canvas& c) {
        // The figure gets a 29 x 29 square on the left of the 36 wide picture, which leaves the
        // strip from x 30 to 36 for the three list lines.
        person(c, {29, 29}, pf::Color::rgb255(247, 147, 30), pf::Color::white());
        c.fillRect(pf::Rect(30, 8, 6, 2), pf::Color::white());
        c.fillRect(pf::Rect(30, 14, 6, 2), pf::Color::white());
        c.fillRect(pf::Rect(30, 20, 6, 2), pf::Color::white());
    });
    ok &= write(dir, "icon_03.png", {33, 33}, [](pf::Canvas& c) {
        glyph(c, "拨", pf::Rect(0, 0, 33, 33), 22, pf::Color::white());
    });
    // The owner's chat: the phone button on the navigation bar and the
    // information page's section marks (owner, pets).
    ok &= write(dir, "ico_chat_bar_phone.png", {25, 25}, [](pf::Canvas& c) {
        c.strokeRect(pf::Rect(7, 2, 11, 21), pf::Color::white(), 2, 3);
        c.fillRect(pf::Rect(10, 19, 5, 2), pf::Color::white());
    });
    ok &= badge(dir, "zarv_icon_66.png", {20, 20}, pf::Color::rgb255(78, 181, 255), "主");
    ok &= badge(dir, "12_03.png", {20, 20}, pf::Color::rgb255(247, 147, 30), "宠");
    // The public-service search's measuring cell shows it by its application
    // name.
    ok &= write(dir, "searchItem.png", {20, 20}, [](pf::Canvas& c) {
        // A local colour with the same value as the one in kitBundle, which is not visible here.
        const pf::Color ink = pf::Color::rgb255(120, 120, 120);
        c.strokeRect(pf::Rect(2, 2, 11, 11), ink, 1.5, 5.5);
        c.strokeLine({12, 12}, {18, 18}, ink, 2);
    });
    if (argc == 3) ok &= kitBundle(argv[2]);
    return ok ? 0 : 1;
}
