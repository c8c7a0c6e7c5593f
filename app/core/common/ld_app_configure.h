#pragma once
// The application's configuration, fixed at build time: web content
// addresses, the keys of the outside services and the portrait folder.
#include <cstdint>
#include <string>

class LDAppConfigure {
  public:
    static LDAppConfigure& sharedInstance();
    LDAppConfigure(const LDAppConfigure&) = delete;
    LDAppConfigure& operator=(const LDAppConfigure&) = delete;

    // The doctor's own home page: "<webview_server>/doctorHome?id=<userId>".
    std::string getMyHomeUrl() const;

    // The news article list (port 8732, "/zarvmed/news/articlelist").
    std::string newsUrl;
    // The practice's web pages (port 1001, "/App", no trailing "/").
    std::string webview_server;

  private:
    LDAppConfigure();
};

class LDAppKey {
  public:
    static LDAppKey& sharedInstance();
    LDAppKey(const LDAppKey&) = delete;
    LDAppKey& operator=(const LDAppKey&) = delete;

    // Communications cloud sign-in.
    std::string getTindaroAppKey() const;
    std::string getTindaroAppToken() const;
    // WeChat official account.
    std::string getWeChatAppId() const;
    std::string getWeChatSecret() const;
    // Usage analytics.
    std::string getTallyAppKey() const;

  private:
    LDAppKey() = default;
};

class LDFileManager {
  public:
    static LDFileManager& sharedInstance();
    LDFileManager(const LDFileManager&) = delete;
    LDFileManager& operator=(const LDFileManager&) = delete;

    const std::string& getHeadImageDirectory() const { return headImageDirectory; }

    // "<home>/headImages/", created (with missing parents) when absent.
    std::string headImageDirectory;

  private:
    LDFileManager();
};

// Build-time addresses of the web content, also read by the screens that
// hold page addresses of their own. Each goes through LDServices ("web").
namespace LDWebAddresses {
// "http://<article host>:8732/zarvmed/daily/articlelist"
std::string dailyList();
// "http://<report host>/app/toReportForm.do?orgId=<organizationId>"
std::string reportForm(int64_t organizationId);
}  // namespace LDWebAddresses
