/*
 * Builds the table rows for the doctor's work information. The two experience rows take hospital,
 * department and title from the shared account once, in their constructors, so a later change to
 * the account does not reach a row that already exists. Both use the same helpers for badge,
 * placeholders and layout, and differ in their base class, badge text and handling of absent
 * values. The remaining rows only add a label to what their base provides.
 */
#include "app/practice/work/ld_work_message_cells.h"

#include "app/core/models/ld_account_model.h"
#include "platform/ui/layout.h"

namespace {

// Shared by makeBadge and both setSelected overrides, so the restored colour matches the original
// one.
const pf::Color kBadgeColor = pf::Color::rgb255(93, 171, 37);

std::shared_ptr<pf::Label> makeBadge(const char* text) {
    auto badge = std::make_shared<pf::Label>();
    badge->setText(text);
    badge->setTextColor(pf::Color::white());
    badge->setFont(pf::Font::system(14));
    badge->setBackgroundColor(kBadgeColor);
    badge->layer().cornerRadius = 5;
    // Without clipping, the label's background could be drawn past the rounded corners.
    badge->setClipsToBounds(true);
    return badge;
}

// Line 1 (`hospital`) is laid out already; the badge goes right of it, the
// department and the title below it.
void layOutExperience(pf::View& content, pf::Label& hospital, pf::Label& badge, pf::Label& sections,
                      pf::Label& title) {
    // The badge follows the hospital label's right edge, so it shifts with the length of the name.
    // All four labels must already be in `content`, as the constraints tie them to it and to each
    // other.
    badge.addConstraints({badge.left() == hospital.right(), badge.centerY() == hospital.centerY(),
                          badge.height() == 20});
    sections.setFont(pf::Font::system(12));
    sections.setTextColor(pf::Color::rgb255(198, 198, 198));
    // The lines stack without gaps: the hospital spans 10 to 40, the department 40 to 60 and the
    // title 60 to 80, which leaves 10 free in a row of 90.
    sections.addConstraints({sections.left() == content.left() + 15,
                             sections.top() == hospital.bottom(), sections.height() == 20});
    title.setFont(pf::Font::system(14));
    title.addConstraints({title.left() == content.left() + 15, title.top() == sections.bottom(),
                          title.height() == 20});
}

void placeFirstLine(pf::View& content, pf::Label& line) {
    line.addConstraints({line.left() == content.left() + 15, line.top() == content.top() + 10,
                         line.height() == 30});
}

// The account's text, or `placeholder` when it is the null placeholder (or,
// with `placeholderWhenAbsent`, when it holds nothing).
std::string textOr(const LDText& value, const char* placeholder, bool placeholderWhenAbsent) {
    // A null value always gives the placeholder. A value that holds nothing gives it only when the
    // flag is true; otherwise the result is whatever str() returns.
    if (value.isNull() || (placeholderWhenAbsent && value.isNothing())) return placeholder;
    return value.str();
}

}  // namespace

LDWorkMessageBaseTableViewCell::LDWorkMessageBaseTableViewCell(pf::TableViewCellStyle style,
                                                               std::string reuseIdentifier)
    : LDKeyedRowCell(style, std::move(reuseIdentifier)) {
    pf::View& content = contentView();
    rightLabel = std::make_shared<pf::Label>();
    content.addSubview(rightLabel);
    // Fills the space between leftLabel and rightView, both of which the base constructor must
    // have created by now.
    rightLabel->addConstraints(
        {rightLabel->left() == leftLabel->right(), rightLabel->right() == rightView->left(),
         rightLabel->centerY() == content.centerY(), rightLabel->height() == 30});
}

LDWorkExperienceTableViewCell::LDWorkExperienceTableViewCell(pf::TableViewCellStyle style,
                                                             std::string reuseIdentifier)
    : LDBaseTableViewCell(style, std::move(reuseIdentifier)) {
    // Has to hold the three lines of layOutExperience, which end at 80; a taller line there needs
    // a larger value here.
    cellHeight = 90;
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    pf::View& content = contentView();
    hospitalLabel = std::make_shared<pf::Label>();
    // A null hospital leaves the label without text; unlike department and title it gets no
    // placeholder.
    if (!account.hospital.isNull()) hospitalLabel->setText(account.hospital.str());
    workStatus = makeBadge("上班中");
    sectionsLabel = std::make_shared<pf::Label>();
    sectionsLabel->setText(textOr(account.department, "请填写科室", true));
    jobtitleLabel = std::make_shared<pf::Label>();
    jobtitleLabel->setText(textOr(account.title, "请填写职称", true));
    // Added before any layout, since the constraints below refer to `content` and to the
    // neighbouring labels.
    for (const auto& v : {hospitalLabel, workStatus, sectionsLabel, jobtitleLabel})
        content.addSubview(v);
    placeFirstLine(content, *hospitalLabel);
    layOutExperience(content, *hospitalLabel, *workStatus, *sectionsLabel, *jobtitleLabel);
}

void LDWorkExperienceTableViewCell::setSelected(bool selected, bool animated) {
    LDBaseTableViewCell::setSelected(selected, animated);
    // Selecting a table cell can clear the backgrounds of its subviews, which would leave white
    // text on no badge. The colour is put back after the base call, because before it the base
    // could overwrite it again.
    workStatus->setBackgroundColor(kBadgeColor);
}

LDExperienceTableViewCell::LDExperienceTableViewCell(pf::TableViewCellStyle style,
                                                     std::string reuseIdentifier)
    : LDPersonalProfileBaseCell(style, std::move(reuseIdentifier)) {
    height = 90;
    const LDAccountModel& account = LDAccountModel::sharedInstance();
    pf::View& content = contentView();
    if (!account.hospital.isNull()) leftLabel->setText(account.hospital.str());
    // leftLabel belongs to the base, so constraints it already carries are dropped first; they
    // could conflict with the first-line position set next.
    leftLabel->removeAllConstraints();
    placeFirstLine(content, *leftLabel);
    workStatus = makeBadge("工作中");
    sectionsLabel = std::make_shared<pf::Label>();
    // Passes false, so here only a null department gives the placeholder, while
    // LDWorkExperienceTableViewCell also replaces one that holds nothing.
    sectionsLabel->setText(textOr(account.department, "请填写科室", false));
    obtitleLabel = std::make_shared<pf::Label>();
    obtitleLabel->setText(textOr(account.title, "请填写职称", false));
    for (const auto& v : {workStatus, sectionsLabel, obtitleLabel}) content.addSubview(v);
    layOutExperience(content, *leftLabel, *workStatus, *sectionsLabel, *obtitleLabel);
}

void LDExperienceTableViewCell::setSelected(bool selected, bool animated) {
    LDPersonalProfileBaseCell::setSelected(selected, animated);
    // Restores the badge after the base has applied the selection, for the same reason as in
    // LDWorkExperienceTableViewCell.
    workStatus->setBackgroundColor(kBadgeColor);
}

LDClinicHoursTableViewCell::LDClinicHoursTableViewCell(pf::TableViewCellStyle style,
                                                       std::string reuseIdentifier)
    : LDBaseTableViewCell(style, std::move(reuseIdentifier)) {
    cellHeight = 50;
    pf::View& content = contentView();
    contentLabel = std::make_shared<pf::Label>();
    contentLabel->setFont(pf::Font::system(14));
    contentLabel->setText("周二上午，周三下午");
    content.addSubview(contentLabel);
    // Centring a label 30 high in a row of 50 leaves 10 above and below; the text may run from 15
    // off the left edge to 10 off the right.
    contentLabel->addConstraints(
        {contentLabel->left() == content.left() + 15, contentLabel->right() == content.right() - 10,
         contentLabel->centerY() == content.centerY(), contentLabel->height() == 30});
}
