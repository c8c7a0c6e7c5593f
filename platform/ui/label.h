#pragma once
// A label: text in one font and colour, with optional coloured runs. As on
// the phone, labels ignore touches until user interaction is switched on.
#include <optional>
#include <string>
#include <vector>

#include "platform/media/text.h"
#include "platform/ui/view.h"

namespace pf {

class Label : public View {
  public:
    Label();
    explicit Label(Rect frame);

    const std::string& text() const { return text_; }
    // Plain text: drops the runs of an attributed text.
    void setText(std::string text);
    // Text with attributes over byte ranges (colours, fonts, underlines).
    void setAttributedText(std::string text, std::vector<TextRun> runs);
    const std::vector<TextRun>& textRuns() const { return runs_; }

    Font font() const { return font_; }
    void setFont(Font f);
    Color textColor() const { return textColor_; }
    void setTextColor(Color c) { textColor_ = c; }
    std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(std::optional<Color> c) { highlightedTextColor_ = c; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on) { highlighted_ = on; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a) { alignment_ = a; }
    // 0: as many lines as the height takes. Default 1.
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
    double preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    void setPreferredMaxLayoutWidth(double w);
    // A one-line text wider than the bounds is drawn in a smaller font, as
    // far as it needs to fit and no smaller than minimumScaleFactor times
    // the font (0: down to kLeastFittedFontSize); what still does not fit
    // is cut as the line break mode says.
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSize_; }
    void setAdjustsFontSizeToFitWidth(bool on);
    double minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(double factor);
    static constexpr double kLeastFittedFontSize = 6;
    // The font the text is drawn in: the font, or the smaller one it fits in.
    Font drawnFont() const;

    // The rectangle the text takes when laid out in `bounds` with at most
    // `lines` lines (0: no limit): at the bounds' origin, as large as the
    // measured text, never larger than the bounds.
    Rect textRectForBounds(Rect bounds, int lines) const;
    // Where the text is drawn: vertically centred in the bounds, as wide as
    // the bounds (the alignment places the lines within that width).
    Rect drawnTextRect() const;
    // Byte offset of the character under `p` (label coordinates), or none.
    std::optional<size_t> characterIndexAtPoint(Point p) const;

    TextStyle textStyle() const;
    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override;
    void draw(Canvas& canvas) const override;
    std::string dumpText() const override { return text_; }

  private:
    void contentChanged();

    std::string text_;
    std::vector<TextRun> runs_;
    Font font_ = Font::system(17);
    Color textColor_ = Color::black();
    std::optional<Color> highlightedTextColor_;
    bool highlighted_ = false;
    TextAlignment alignment_ = TextAlignment::Natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
    double preferredMaxWidth_ = 0;
    bool adjustsFontSize_ = false;
    double minimumScale_ = 0;
    // The fitted font and the width it was fitted to, until the text or
    // the font changes.
    struct Fitted {
        double width = 0;
        Font font;
    };
    mutable std::optional<Fitted> fitted_;
};

}  // namespace pf
