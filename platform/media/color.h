/*
 * Keeps colour channels as plain doubles that are stored unclamped; only the conversion to 8 bits
 * forces them into range.
 */
#pragma once
// A colour as red, green, blue and alpha fractions (0...1).
#include <cstdint>

namespace pf {

struct Color {
    // The factories below fill these by position, so their order matters; a default Color is
    // opaque black.
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    // Channels given as fractions of 255, as the screens write their colours.
    static Color rgb255(double red, double green, double blue, double alpha = 1) {
        // Alpha is already a fraction and is not divided: half-transparent is 0.5, not 128.
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
    static Color white(double level = 1, double alpha = 1) { return {level, level, level, alpha}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color green() { return {0, 1, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    static Color yellow() { return {1, 1, 0, 1}; }
    static Color orange() { return {1, 0.5, 0, 1}; }

    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    // An alpha of 0.001 is not clear, though alpha8() gives 0.
    bool isClear() const { return a <= 0; }
    // 8-bit channels, rounded to the nearest value.
    uint8_t red8() const { return to8(r); }
    uint8_t green8() const { return to8(g); }
    uint8_t blue8() const { return to8(b); }
    uint8_t alpha8() const { return to8(a); }

    // Compares the doubles exactly, so colours with equal 8-bit channels can still differ.
    friend bool operator==(const Color&, const Color&) = default;

  private:
    static uint8_t to8(double v) {
        // Clamped first, as converting an out-of-range double to uint8_t is undefined.
        v = v < 0 ? 0 : (v > 1 ? 1 : v);
        // The cast truncates, so adding a half rounds: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<uint8_t>(v * 255.0 + 0.5);
    }
};

}  // namespace pf
