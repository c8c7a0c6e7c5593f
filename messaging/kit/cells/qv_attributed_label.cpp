/*
 * Finds links and phone numbers in a text, styles them as runs and turns taps into delegate calls.
 * setText with detection keeps the source text and installs the tap recogniser;
 * generateAttributedStrings then finds the matches and generateAttributedString makes runs of
 * them, in that order because the second reads what the first stored. Attribute setters and layout
 * passes repeat both steps. A tap goes the other way: the point becomes a byte index through
 * textRect, and the index is looked up in the match ranges.
 */
#include "messaging/kit/cells/qv_attributed_label.h"

#include <algorithm>

#include "platform/media/canvas.h"
#include "platform/media/text.h"

QVAttributedLabel::QVAttributedLabel() = default;

QVAttributedLabel::QVAttributedLabel(pf::Rect frame) : pf::Label(frame) {}

void QVAttributedLabel::setText(const std::string& text, bool dataDetectorEnabled) {
    dataDetectorEnabled_ = dataDetectorEnabled;
    if (!dataDetectorEnabled) {
        pf::Label::setText(text);
        return;
    }
    originalString_ = text;
    // One recogniser at a time, so that one tap makes one report.
    if (tap_) removeGestureRecognizer(tap_.get());
    // The label owns the recogniser through tap_, so the closure takes a plain pointer; a shared
    // one would make a cycle that keeps the label alive.
    tap_ = std::make_shared<pf::TapGestureRecognizer>([this](pf::GestureRecognizer& g) {
        if (g.state() == pf::GestureState::Ended) handleTap(g.locationInView(this));
    });
    generateAttributedStrings();
    generateAttributedString();
    addGestureRecognizer(tap_);
}

void QVAttributedLabel::setAttributeDictionary(std::optional<QVTextAttributeDictionary> d) {
    attributeDictionary_ = std::move(d);
    rebuild();
}

void QVAttributedLabel::setHighlightedAttributeDictionary(
    std::optional<QVTextAttributeDictionary> d) {
    highlightedAttributeDictionary_ = std::move(d);
    rebuild();
}

void QVAttributedLabel::setAttributeDataSource(std::shared_ptr<QVAttributedDataSource> source) {
    attributeDataSource_ = std::move(source);
    rebuild();
}

void QVAttributedLabel::rebuild() {
    generateAttributedStrings();
    generateAttributedString();
}

void QVAttributedLabel::layoutSubviews() {
    pf::Label::layoutSubviews();
    // setTextCheckingTypes only stores its value, so a change of types takes effect here or at
    // another rebuild.
    if (dataDetectorEnabled_) rebuild();
}

void QVAttributedLabel::generateAttributedStrings() {
    // Empty until a text is set with detection on; attribute setters called before that only store
    // their values.
    if (!originalString_) return;
    auto detector = QVDataDetector::dataDetectorWithTypes(textCheckingTypes());
    if (!detector) {
        // Matches of an earlier text would point into the wrong characters.
        attributedStrings_.clear();
        pf::Label::setText(*originalString_);
        return;
    }
    attributedStrings_ = detector->matchesInString(*originalString_);
    // Leaves the type of the last match; a text without matches keeps the earlier value.
    for (auto& match : attributedStrings_) currentTextCheckingType_ = match.resultType;
}

void QVAttributedLabel::generateAttributedString() {
    if (!originalString_) return;
    std::vector<pf::TextRun> runs;
    for (auto& match : attributedStrings_) {
        for (auto& range : match.ranges) {
            auto attributes = attributeDictionaryForTextType(match.resultType);
            // The highlighted look replaces the plain one even when it is none, and the range is
            // then left without a run.
            if (range == rangeOfTextHighlighted_) {
                attributes = highlightedAttributeDictionaryForTextType(match.resultType);
            }
            // A match without attributes gets no run but stays in attributedStrings_, so it can
            // still be tapped.
            if (!attributes) continue;
            pf::TextRun run;
            run.start = range.location;
            run.length = range.length;
            run.color = attributes->foregroundColor;
            run.underline = attributes->underline;
            run.underlineColor = attributes->underlineColor;
            runs.push_back(run);
        }
    }
    setAttributedText(*originalString_, std::move(runs));
}

// The dictionary comes first, then the data source, then the built-in blue. A source that is
// present settles the answer: a dictionary holding only links leaves phone numbers unstyled
// instead of falling back to blue.
std::optional<QVTextAttributes> QVAttributedLabel::attributeDictionaryForTextType(uint64_t type) {
    if (attributeDictionary_) {
        auto it = attributeDictionary_->find(type);
        if (it == attributeDictionary_->end()) return std::nullopt;
        return it->second;
    }
    if (attributeDataSource_) return attributeDataSource_->attributeDictionaryForTextType(type);
    if (type == kQVTextCheckingTypeLink || type == kQVTextCheckingTypePhoneNumber) {
        currentTextCheckingType_ = type;
        return QVTextAttributes{pf::Color::blue(), false, std::nullopt};
    }
    return std::nullopt;
}

std::optional<QVTextAttributes> QVAttributedLabel::highlightedAttributeDictionaryForTextType(
    uint64_t type) {
    // The plain dictionary decides here too: while it is set, a missing highlighted entry means no
    // style, and without it the highlighted dictionary is not consulted.
    if (attributeDictionary_) {
        if (!highlightedAttributeDictionary_) return std::nullopt;
        auto it = highlightedAttributeDictionary_->find(type);
        if (it == highlightedAttributeDictionary_->end()) return std::nullopt;
        return it->second;
    }
    if (attributeDataSource_) {
        return attributeDataSource_->highlightedAttributeDictionaryForTextType(type);
    }
    if (type == kQVTextCheckingTypeLink) {
        currentTextCheckingType_ = type;
        pf::Color green = pf::Color::green();
        return QVTextAttributes{green, true, green};
    }
    if (type == kQVTextCheckingTypePhoneNumber) {
        currentTextCheckingType_ = type;
        pf::Color yellow{1, 1, 0, 1};
        return QVTextAttributes{yellow, true, yellow};
    }
    return std::nullopt;
}

pf::Rect QVAttributedLabel::layoutBounds() const {
    pf::Rect b = bounds();
    // A text narrower than its measuring width breaks the same in either, so
    // it too keeps the one layout made when it was measured.
    if (layoutWidth_ > 0) b.size.width = layoutWidth_;
    return b;
}

void QVAttributedLabel::draw(pf::Canvas& canvas) const {
    if (text().empty()) return;
    if (layoutWidth_ > 0) {
        // Broken as measured, set within the text's own rectangle: a line of
        // a right-to-left paragraph ends at the text's right, not at the far
        // side of the wider measuring width.
        canvas.drawText(text(), textRect(), textStyle(), layoutWidth_);
        return;
    }
    pf::Rect b = bounds();
    // Without a layout width the text gets the label's full width, leaving horizontal alignment to
    // the style, and is centred vertically: a text 20 high in a label 40 high starts at y 10.
    pf::Rect r = textRectForBounds(b, numberOfLines());
    canvas.drawText(text(),
                    pf::Rect(0, (bounds().height() - r.height()) / 2, b.width(), r.height()),
                    textStyle());
}

pf::Rect QVAttributedLabel::textRect() const {
    pf::Rect b = bounds();
    pf::Rect r = textRectForBounds(layoutBounds(), numberOfLines());
    double x = r.x();
    // For a label 200 wide and a text measuring 80, x becomes 60 when centred and 120 when
    // right-aligned; otherwise the measured x stands.
    if (textAlignment() == pf::TextAlignment::Center) {
        x = (b.width() - r.width()) / 2;
    } else if (textAlignment() == pf::TextAlignment::Right) {
        x = b.width() - r.width();
    }
    return pf::Rect(x, (b.height() - r.height()) / 2, r.width(), r.height());
}

size_t QVAttributedLabel::characterIndexAtPoint(pf::Point p) const {
    if (!bounds().contains(p)) return kNotFound;
    pf::Rect rect = textRect();
    if (!rect.contains(p)) return kNotFound;
    pf::TextStyle style = textStyle();
    // Moves the point to the text's own corner: with textRect at (60, 10), a tap at (70, 15)
    // becomes (10, 5).
    const pf::Point inText{p.x - rect.x(), p.y - rect.y()};
    if (layoutWidth_ > 0) {
        // The lines as drawn.
        auto index = pf::characterIndexAtPoint(text(), style, rect.width(), inText, layoutWidth_);
        return index ? *index : kNotFound;
    }
    // Every line takes part in the hit test, whatever the truncation.
    style.alignment = pf::TextAlignment::Left;
    // The rectangle is already placed by the alignment, so lines are tested from its left edge.
    // The extra half point gives a line that just fits room not to wrap.
    auto index = pf::characterIndexAtPoint(text(), style, rect.width() + 0.5, inText);
    return index ? *index : kNotFound;
}

// The result points into attributedStrings_, so it holds only until the matches are next rebuilt,
// which a layout pass also does.
const QVTextCheckingResult* QVAttributedLabel::linkAtCharacterIndex(size_t index) const {
    if (index == kNotFound) return nullptr;
    for (auto& match : attributedStrings_) {
        QVTextRange r = match.range();
        // Both ends count: location 5 and length 3 cover bytes 5 to 7. An empty range covers no
        // byte and is refused first.
        if (r.length > 0 && r.location <= index && index <= r.location + r.length - 1) {
            return &match;
        }
    }
    return nullptr;
}

const QVTextCheckingResult* QVAttributedLabel::linkAtPoint(pf::Point p) const {
    return linkAtCharacterIndex(characterIndexAtPoint(p));
}

std::optional<QVAttributedLabelClickedTextInfo> QVAttributedLabel::textInfoAtPoint(
    pf::Point p) const {
    // Unlike linkAtPoint, this answers with a copy of the matched text, which outlasts a rebuild.
    if (!dataDetectorEnabled_ || !originalString_) return std::nullopt;
    size_t index = characterIndexAtPoint(p);
    if (index == kNotFound) return std::nullopt;
    for (auto& match : attributedStrings_) {
        for (auto& r : match.ranges) {
            if (r.location <= index && index < r.location + r.length) {
                return QVAttributedLabelClickedTextInfo{
                    match.resultType, originalString_->substr(r.location, r.length)};
            }
        }
    }
    return std::nullopt;
}

QVTextRange QVAttributedLabel::textRangeAtPoint(pf::Point p) const {
    if (!dataDetectorEnabled_) return {};
    size_t index = characterIndexAtPoint(p);
    if (index == kNotFound) return {};
    for (auto& match : attributedStrings_) {
        for (auto& r : match.ranges) {
            if (r.location <= index && index < r.location + r.length) return r;
        }
    }
    return {};
}

void QVAttributedLabel::setTextHighlighted(bool highlighted, pf::Point p) {
    // A point on no match gives an empty range, which clears the highlight just as passing false
    // does. The matches themselves stay the same, so only the runs are made again.
    rangeOfTextHighlighted_ = highlighted ? textRangeAtPoint(p) : QVTextRange{};
    generateAttributedString();
}

void QVAttributedLabel::handleTap(pf::Point p) {
    // Locked once for the whole tap, so the delegate stays alive through the call it receives.
    auto delegate = delegate_.lock();
    const QVTextCheckingResult* match = linkAtPoint(p);
    // A tap on a match ends here even with no delegate or when the delegate answers false; it is
    // not reported again as a tap on the plain text.
    if (match) {
        if (!delegate) return;
        if (match->resultType == kQVTextCheckingTypePhoneNumber) {
            delegate->attributedLabelDidSelectLinkWithPhoneNumber(*this, match->phoneNumber);
        } else if (match->resultType == kQVTextCheckingTypeLink) {
            delegate->attributedLabelDidSelectLinkWithURL(*this, match->URL);
        }
        return;
    }
    if (delegate) delegate->attributedLabelDidTapLabel(*this, originalString_.value_or(""));
}
