#pragma once
// A label that finds links and phone numbers in its text, colours them and
// turns a tap into a report: the link or number under the finger, or a tap
// on the plain text. Main thread only.
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/cells/qv_data_detector.h"
#include "platform/ui/gesture.h"
#include "platform/ui/label.h"

// What a run of matched text looks like.
struct QVTextAttributes {
    std::optional<pf::Color> foregroundColor;
    bool underline = false;
    std::optional<pf::Color> underlineColor;
    friend bool operator==(const QVTextAttributes&, const QVTextAttributes&) = default;
};
using QVTextAttributeDictionary = std::map<uint64_t, QVTextAttributes>;

class QVAttributedLabel;

// Attributes per match type; both required.
class QVAttributedDataSource {
  public:
    virtual ~QVAttributedDataSource() = default;
    virtual std::optional<QVTextAttributes> attributeDictionaryForTextType(uint64_t type) = 0;
    virtual std::optional<QVTextAttributes> highlightedAttributeDictionaryForTextType(
        uint64_t type) = 0;
};

// Optional reports: each answers false when the delegate does not take it.
class QVAttributedLabelDelegate {
  public:
    virtual ~QVAttributedLabelDelegate() = default;
    virtual bool attributedLabelDidSelectLinkWithURL(QVAttributedLabel&, const std::string& url) {
        (void)url;
        return false;
    }
    virtual bool attributedLabelDidSelectLinkWithPhoneNumber(QVAttributedLabel&,
                                                             const std::string& phoneNumber) {
        (void)phoneNumber;
        return false;
    }
    virtual bool attributedLabelDidTapLabel(QVAttributedLabel&, const std::string& text) {
        (void)text;
        return false;
    }
};

struct QVAttributedLabelClickedTextInfo {
    uint64_t textCheckingType = 0;
    std::string text;
};

class QVAttributedLabel : public pf::Label, public QVAttributedDataSource {
  public:
    // The answer of characterIndexAtPoint for a point on no character.
    static constexpr size_t kNotFound = static_cast<size_t>(INT64_MAX);

    QVAttributedLabel();
    explicit QVAttributedLabel(pf::Rect frame);

    // With detection on.
    void setText(const std::string& text) { setText(text, true); }
    void setText(const std::string& text, bool dataDetectorEnabled);
    bool dataDetectorEnabled() const { return dataDetectorEnabled_; }

    void setAttributeDictionary(std::optional<QVTextAttributeDictionary> d);
    void setHighlightedAttributeDictionary(std::optional<QVTextAttributeDictionary> d);
    void setAttributeDataSource(std::shared_ptr<QVAttributedDataSource> source);
    // Held without ownership.
    void setDelegate(std::weak_ptr<QVAttributedLabelDelegate> d) { delegate_ = std::move(d); }

    // 0 reads as links and phone numbers.
    uint64_t textCheckingTypes() const {
        return textCheckingTypes_ ? textCheckingTypes_ : kQVTextCheckingTypesDefault;
    }
    void setTextCheckingTypes(uint64_t types) { textCheckingTypes_ = types; }
    uint64_t currentTextCheckingType() const { return currentTextCheckingType_; }
    const std::vector<QVTextCheckingResult>& attributedStrings() const {
        return attributedStrings_;
    }
    const std::optional<std::string>& originalString() const { return originalString_; }
    QVTextRange rangeOfTextHighlighted() const { return rangeOfTextHighlighted_; }

    void generateAttributedStrings();
    void generateAttributedString();
    std::optional<QVTextAttributes> attributeDictionaryForTextType(uint64_t type) override;
    std::optional<QVTextAttributes> highlightedAttributeDictionaryForTextType(
        uint64_t type) override;

    // The width the text's lines break in: the width it was measured in,
    // which gives the label a width no line exceeds (a row's measuring
    // width, so that the row's size, the drawing and the hit test share one
    // layout of a long text); the lines are then set within textRect, each
    // on its paragraph's side. 0: the label's own width.
    void setLayoutWidth(double width) { layoutWidth_ = width; }
    double layoutWidth() const { return layoutWidth_; }

    // Where the text lies in the bounds: as wide and high as it measures,
    // placed by the alignment, centred vertically.
    pf::Rect textRect() const;
    // The byte index of the character under the point, or kNotFound.
    size_t characterIndexAtPoint(pf::Point p) const;
    const QVTextCheckingResult* linkAtCharacterIndex(size_t index) const;
    const QVTextCheckingResult* linkAtPoint(pf::Point p) const;
    std::optional<QVAttributedLabelClickedTextInfo> textInfoAtPoint(pf::Point p) const;
    QVTextRange textRangeAtPoint(pf::Point p) const;
    void setTextHighlighted(bool highlighted, pf::Point p);

    // A finished tap at `p` (label coordinates): the report it makes.
    void handleTap(pf::Point p);

    void layoutSubviews() override;
    void draw(pf::Canvas& canvas) const override;

  private:
    void rebuild();
    // The bounds at the layout width.
    pf::Rect layoutBounds() const;

    bool dataDetectorEnabled_ = false;
    std::shared_ptr<QVAttributedDataSource> attributeDataSource_;
    std::weak_ptr<QVAttributedLabelDelegate> delegate_;
    std::optional<QVTextAttributeDictionary> attributeDictionary_;
    std::optional<QVTextAttributeDictionary> highlightedAttributeDictionary_;
    uint64_t textCheckingTypes_ = 0;
    double layoutWidth_ = 0;
    uint64_t currentTextCheckingType_ = 0;
    std::vector<QVTextCheckingResult> attributedStrings_;
    std::optional<std::string> originalString_;
    QVTextRange rangeOfTextHighlighted_;
    std::shared_ptr<pf::TapGestureRecognizer> tap_;
};
