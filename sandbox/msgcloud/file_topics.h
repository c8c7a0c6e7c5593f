#pragma once
// The file topics of the messaging cloud stand-in: an upload token of the
// object store ("fsTkn") and the download URL of an uploaded key ("fsUrl").
#include "sandbox/msgcloud/file_store.h"
#include "sandbox/msgcloud/topic_set.h"

namespace sandbox::msgcloud {

class FileTopics : public TopicSet {
  public:
    // Both must outlive this.
    FileTopics(MsgCloud& cloud, ObjectStore& store);
    ~FileTopics() override;

  private:
    Answer OnToken(const ClientPacket& packet);
    Answer OnUrl(const ClientPacket& packet);

    ObjectStore& store_;
};

}  // namespace sandbox::msgcloud
