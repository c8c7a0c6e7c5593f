#pragma once
// The article messages of public-service accounts: one article (title,
// date, picture, summary and a read-all line) or several (a large first
// picture with its title, then one row per further article). The chat
// screen's article rows host these views; a tap on an article with a link
// reports the link. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messaging/kit/chat/qv_message_model.h"
#include "messaging/lib/content/qv_public_service_messages.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"

class QVPublicServiceMessageCellDelegate {
  public:
    virtual ~QVPublicServiceMessageCellDelegate() = default;
    virtual void didTapPublicServiceMessageCell(const std::shared_ptr<QVMessageModel>& model) {
        (void)model;
    }
    // `model` none for a row of the multi-article message.
    virtual void didTapUrlInPublicServiceMessageCell(const std::string& url,
                                                     const std::shared_ptr<QVMessageModel>& model) {
        (void)url, (void)model;
    }
};

class QVPublicServiceImgTxtMsgCell : public pf::View {
  public:
    explicit QVPublicServiceImgTxtMsgCell(pf::Rect frame);

    static pf::Rect getTitleFrame(const QVPublicServiceRichContentMessage& content, double width);
    static pf::Rect getDateFrame(const QVMessageModel& model, double width);
    static pf::Rect getImageFrameWithWidth(double width);
    static pf::Rect getContentFrame(const QVPublicServiceRichContentMessage& content, double width);
    static pf::Rect getReadAllFrame(const std::string& text, double width);
    static double getCellHeight(const QVMessageModel& model, double width);
    static std::string dateText(const QVMessageModel& model);

    void setDataModel(std::shared_ptr<QVMessageModel> model);
    // A tap anywhere on the row.
    void tap();

    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<QVMessageModel> model;
    std::shared_ptr<pf::View> container;
    std::shared_ptr<pf::Label> titleLabel;
    std::shared_ptr<pf::Label> dateLabel;
    std::shared_ptr<pf::ImageView> imageView;
    std::string imageURL;
    std::shared_ptr<pf::Label> contentLabel;
    std::shared_ptr<pf::View> line;
    std::shared_ptr<pf::Label> readallLabel;
    std::shared_ptr<pf::ImageView> arrow;
};

// One row of the multi-article list: the first (large picture with caption)
// or a further one (title and thumbnail).
class QVPublicServiceMultiImgTxtRow : public pf::TableViewCell {
  public:
    QVPublicServiceMultiImgTxtRow(bool header, pf::Rect frame);
    void setRichContent(QVRichContentItemPtr item);
    void tap();

    bool header;
    bool isShowline = false;
    QVRichContentItemPtr richContent;
    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<pf::ImageView> headerImageView;
    std::string imageURL;
    std::shared_ptr<pf::Label> headerLabel;
    std::shared_ptr<pf::View> line;
};

class QVPublicServiceMultiImgTxtCell : public pf::View,
                                       public pf::TableViewDataSource,
                                       public pf::TableViewDelegate {
  public:
    explicit QVPublicServiceMultiImgTxtCell(pf::Rect frame);
    // 0 without articles, else 175 for the first and 65 for every further one.
    static double getCellHeight(const QVPublicServiceMultiRichContentMessage& content, double width);

    void setDataModel(std::shared_ptr<QVMessageModel> model);

    int tableViewNumberOfRows(pf::TableView& table, int section) override;
    pf::TableViewCellPtr tableViewCellForRow(pf::TableView& table, pf::IndexPath p) override;
    std::optional<double> tableViewHeightForRow(pf::TableView& table, pf::IndexPath p) override;
    bool tableViewCanEditRow(pf::TableView&, pf::IndexPath) override { return false; }

    std::weak_ptr<QVPublicServiceMessageCellDelegate> publicServiceDelegate;
    std::shared_ptr<QVMessageModel> model;
    std::shared_ptr<pf::TableView> tableView;

  private:
    std::vector<QVRichContentItemPtr> articles() const;
};
