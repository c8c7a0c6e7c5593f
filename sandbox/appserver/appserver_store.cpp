/*
 * Keeps records as JSON text in SQLite, one table per kind, with the id and the parent's id in
 * columns of their own so that lists can be selected by parent. Pictures are blobs under random
 * names, and records refer to them by relative address. open() comes first, then seedIfEmpty()
 * fills a database without doctors through the same insert and picture calls that later requests
 * use. Public methods that touch the database hold mu_ throughout and some call each other, so the
 * mutex must allow its owner to lock it again.
 */
#include "sandbox/appserver/appserver_store.h"

#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <random>

#include "platform/foundation/text.h"
#include "platform/media/canvas.h"
#include "platform/media/image.h"
#include "platform/media/text.h"

using nlohmann::json;

namespace sandbox::appserver {

namespace {

// Table names are put into the SQL text because a placeholder cannot stand for one; they come from
// this fixed set.
const char* table(Store::Kind kind) {
    switch (kind) {
        case Store::Kind::Doctor:
            return "doctors";
        case Store::Kind::Owner:
            return "owners";
        case Store::Kind::Pet:
            return "pets";
        case Store::Kind::Diagnosis:
            return "diagnoses";
        case Store::Kind::Schedule:
            return "schedules";
        case Store::Kind::Activity:
            return "activities";
    }
    return "";
}

// Owns one prepared statement and finalizes it on each way out of a method. It cannot be copied,
// as two owners would finalize it twice. `s` is null when the SQL could not be prepared, and
// finalizing null does nothing.
struct Stmt {
    Stmt(sqlite3* db, const std::string& sql) {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) s = nullptr;
    }
    ~Stmt() { sqlite3_finalize(s); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    sqlite3_stmt* s = nullptr;
};

std::string text(sqlite3_stmt* s, int col) {
    const unsigned char* t = sqlite3_column_text(s, col);
    // The length comes from SQLite, so text with a zero byte in it is not cut short. A NULL column
    // gives empty text.
    return t ? std::string(reinterpret_cast<const char*>(t), sqlite3_column_bytes(s, col)) : "";
}

// Expects the columns id and body, in that order. A body that is not a JSON object becomes an
// empty one, so the caller still gets a record with its id.
json rowRecord(sqlite3_stmt* s) {
    json body = json::parse(text(s, 1), nullptr, false);
    if (!body.is_object()) body = json::object();
    // The column is the authority on the id; the stored text does not hold it.
    body["id"] = sqlite3_column_int64(s, 0);
    return body;
}

// Gives two digits per byte, so 8 bytes make 16 digits. The generator is shared by all callers and
// changes with each draw, hence the lock.
std::string randomHex(size_t bytes) {
    static std::mutex mu;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard lk(mu);
    std::vector<uint8_t> b(bytes);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return pf::hexLower(b);
}

// The demo's pictures, drawn so that a person reads them for what they
// stand for: a person's portrait is the first character of the name on a
// coloured disc, a pet's portrait (and a record's photo) a pet's face.
std::string encodeDemoPicture(pf::Color color, const std::string& name) {
    // Side of the square picture; the coordinates below are laid out for 96.
    const double w = 96;
    pf::Canvas c({w, w}, 1);
    pf::Color pale = pf::Color::rgb255(255, 255, 255);
    c.fillRect(pf::Rect(0, 0, w, w), pale);
    if (!name.empty()) {
        c.fillEllipse(pf::Rect(0, 0, w, w), color);
        size_t len = 1;
        unsigned char lead = static_cast<unsigned char>(name[0]);
        // The first byte of a UTF-8 character tells its length. "李明" begins with 0xE6, so len is 3
        // and the portrait shows "李"; cutting after one byte would leave broken text.
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        pf::TextStyle style;
        style.font = pf::Font::boldSystem(44);
        style.color = pf::Color::white();
        style.alignment = pf::TextAlignment::Center;
        std::string first = name.substr(0, len);
        pf::Size m = pf::measureText(first, style.font, {w, w});
        // The box is as high as the measured text and centred: for a height of 50 it starts at (96
        // - 50) / 2 = 23.
        c.drawText(first, pf::Rect(0, (w - m.height) / 2, w, m.height), style);
    } else {
        c.fillRect(pf::Rect(0, 0, w, w), pf::Color{color.r, color.g, color.b, 0.35});
        // A darker shade of the background colour, so each face matches its own tint.
        pf::Color ink = pf::Color{color.r * 0.55, color.g * 0.55, color.b * 0.55, 1};
        pf::Color fur = pf::Color::white(0.98);
        // Ears, head, eyes, nose and mouth.
        c.fillEllipse(pf::Rect(14, 14, 28, 38), ink);
        // The ears come before the head, which then covers their lower parts.
        c.fillEllipse(pf::Rect(54, 14, 28, 38), ink);
        c.fillEllipse(pf::Rect(20, 26, 56, 56), fur);
        // Outlines the head just filled: that box runs from 20 to 76 across and 26 to 82 down, so
        // its centre is (48, 54) and its radius 28.
        c.strokeArc({48, 54}, 28, 0, 2 * M_PI, ink, 2);
        c.fillEllipse(pf::Rect(34, 46, 8, 9), ink);
        c.fillEllipse(pf::Rect(54, 46, 8, 9), ink);
        c.fillEllipse(pf::Rect(43, 60, 10, 7), ink);
        // Two half circles of radius 4 around 44 and 52 meet at 48, below the middle of the nose.
        c.strokeArc({44, 68}, 4, 0, M_PI, ink, 1.5);
        c.strokeArc({52, 68}, 4, 0, M_PI, ink, 1.5);
    }
    auto image = c.image();
    auto jpeg = image ? image->encodeJPEG(0.85) : std::nullopt;
    // Empty when drawing or encoding fails; seeding goes on with an empty picture.
    return jpeg ? std::string(jpeg->begin(), jpeg->end()) : std::string();
}

// The demo uses a handful of pictures; each is encoded once.
std::string demoPicture(pf::Color color, const std::string& name = {}) {
    static std::mutex mu;
    static std::map<std::string, std::string> encoded;
    // The colour packed into 24 bits, then the name: channels 70, 158 and 202 give "4628170",
    // followed by the name if there is one.
    std::string key = std::to_string((uint32_t(color.red8()) << 16) |
                                     (uint32_t(color.green8()) << 8) | color.blue8()) +
                      name;
    // Held while encoding too, so a second caller for the same picture waits and finds it ready.
    std::lock_guard lk(mu);
    auto it = encoded.find(key);
    if (it == encoded.end()) it = encoded.emplace(key, encodeDemoPicture(color, name)).first;
    return it->second;
}

}  // namespace

bool Store::open(const std::filesystem::path& file) {
    std::lock_guard lk(mu_);
    std::error_code ec;
    // The error is dropped here, because a missing directory makes the open below fail.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) {
        // SQLite usually hands out a connection even when opening fails, and it has to be closed.
        // close() locks mu_ a second time.
        close();
        return false;
    }
    // When another connection has the database locked, calls retry for up to 2 seconds before they
    // fail.
    sqlite3_busy_timeout(db_, 2000);
    // A stand-in: a crash may lose the last write, but every write is cheap.
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=NORMAL");
    for (Kind k :
         {Kind::Doctor, Kind::Owner, Kind::Pet, Kind::Diagnosis, Kind::Schedule, Kind::Activity}) {
        // Existing tables and their rows are kept. AUTOINCREMENT means the id of a deleted record
        // is not given out again, so an old reference cannot come to mean a new record.
        std::string sql = std::string("CREATE TABLE IF NOT EXISTS ") + table(k) +
                          " (id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
                          " body TEXT NOT NULL)";
        if (!exec(sql.c_str())) return false;
    }
    return exec("CREATE TABLE IF NOT EXISTS pictures (name TEXT PRIMARY KEY, data BLOB NOT NULL)");
}

void Store::close() {
    std::lock_guard lk(mu_);
    // SQLite refuses to close a connection with unfinished statements. Each Stmt here is local to
    // a method that holds mu_, so none is left. A second close() finds null and does nothing.
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

// For statements without parameters or rows to read; callers hold mu_.
bool Store::exec(const char* sql) {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Reads the parent out of the record's own members, for update(). insert() is told the parent
// instead, and the two must agree.
int64_t Store::parentOf(Kind kind, const json& r) const {
    // Members that came from a form may be decimal text, so both text and numbers are taken;
    // anything else counts as 0.
    auto num = [&](const char* key) -> int64_t {
        auto it = r.find(key);
        if (it == r.end()) return 0;
        if (it->is_number_integer()) return it->get<int64_t>();
        if (it->is_string()) return std::atoll(it->get_ref<const std::string&>().c_str());
        return 0;
    };
    switch (kind) {
        case Kind::Doctor:
            return 0;
        case Kind::Owner:
            return num("doctorId");
        case Kind::Pet:
            return num("ownerId");
        case Kind::Diagnosis:
            return num("petId");
        case Kind::Schedule:
            // A schedule entry belongs to the doctor, even when it names a pet.
            return num("docId");
        case Kind::Activity:
            return num("doctorId");
    }
    return 0;
}

// Nothing when there is no such row or the statement could not be prepared.
std::optional<json> Store::find(Kind kind, int64_t id) {
    std::lock_guard lk(mu_);
    Stmt st(db_, std::string("SELECT id, body FROM ") + table(kind) + " WHERE id = ?");
    if (!st.s) return std::nullopt;
    sqlite3_bind_int64(st.s, 1, id);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return rowRecord(st.s);
}

// Ordered by id, which for assigned ids is the order of creation. An unknown parent gives an empty
// list.
std::vector<json> Store::children(Kind kind, int64_t parent) {
    std::lock_guard lk(mu_);
    std::vector<json> out;
    Stmt st(db_,
            std::string("SELECT id, body FROM ") + table(kind) + " WHERE parent = ? ORDER BY id");
    if (!st.s) return out;
    sqlite3_bind_int64(st.s, 1, parent);
    while (sqlite3_step(st.s) == SQLITE_ROW) out.push_back(rowRecord(st.s));
    return out;
}

json Store::insert(Kind kind, int64_t parent, json record) {
    std::lock_guard lk(mu_);
    // A positive whole number in "id" is used as the row's id, as the seeding does; otherwise
    // SQLite assigns one.
    int64_t wanted =
        record.contains("id") && record["id"].is_number_integer() ? record["id"].get<int64_t>() : 0;
    record.erase("id");
    Stmt st(db_,
            std::string("INSERT INTO ") + table(kind) + " (id, parent, body) VALUES (?, ?, ?)");
    if (wanted > 0) {
        sqlite3_bind_int64(st.s, 1, wanted);
    } else {
        // NULL in an INTEGER PRIMARY KEY column asks SQLite for the next id: after the seeded
        // owners 2001 to 2005 it is 2006.
        sqlite3_bind_null(st.s, 1);
    }
    sqlite3_bind_int64(st.s, 2, parent);
    std::string body = dump(record);
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the binding does not depend on how long
    // the text lives.
    sqlite3_bind_text(st.s, 3, body.c_str(), int(body.size()), SQLITE_TRANSIENT);
    sqlite3_step(st.s);
    // The value belongs to the connection, so mu_ must still be held, or another thread's insert
    // could come between.
    record["id"] = sqlite3_last_insert_rowid(db_);
    return record;
}

// Merges one level deep: a member sent replaces the old value whole, nested objects included, and
// a null is stored as null, not as a removal.
std::optional<json> Store::update(Kind kind, int64_t id, const json& members) {
    std::lock_guard lk(mu_);
    auto current = find(kind, id);
    if (!current) return std::nullopt;
    for (auto it = members.begin(); it != members.end(); ++it) {
        if (it.key() != "id") (*current)[it.key()] = it.value();
    }
    // The id is left out of the stored text, while `current` keeps it for the reply.
    json body = *current;
    body.erase("id");
    Stmt st(db_, std::string("UPDATE ") + table(kind) + " SET body = ?, parent = ? WHERE id = ?");
    std::string text = dump(body);
    sqlite3_bind_text(st.s, 1, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    // Taken from the merged record, so a pet given a new "ownerId" moves to that owner's list, and
    // one updated without it stays where it is.
    sqlite3_bind_int64(st.s, 2, parentOf(kind, *current));
    sqlite3_bind_int64(st.s, 3, id);
    sqlite3_step(st.s);
    return current;
}

// Deletes this row alone; records that have it as their parent are left in place.
bool Store::remove(Kind kind, int64_t id) {
    std::lock_guard lk(mu_);
    Stmt st(db_, std::string("DELETE FROM ") + table(kind) + " WHERE id = ?");
    sqlite3_bind_int64(st.s, 1, id);
    sqlite3_step(st.s);
    // Counts the rows of the delete just run, so an unknown id gives false. Like the last row id,
    // it belongs to the connection and is read under the lock.
    return sqlite3_changes(db_) > 0;
}

std::optional<json> Store::doctorByMobile(const std::string& mobile) {
    std::lock_guard lk(mu_);
    // Compares with the "mobile" member inside the JSON text. The bound value is text, so a number
    // stored as a JSON number would not match.
    Stmt st(db_, "SELECT id, body FROM doctors WHERE json_extract(body, '$.mobile') = ?");
    if (!st.s) return std::nullopt;
    sqlite3_bind_text(st.s, 1, mobile.c_str(), int(mobile.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    return rowRecord(st.s);
}

// Sign-in and seeding both come through here. Changing the order of password and salt would make
// the stored hashes useless.
std::string Store::passwordHash(const std::string& password, const std::string& salt) {
    return pf::md5Hex(password + salt);
}

std::string Store::storePicture(const std::string& bytes, const std::string& extension) {
    std::lock_guard lk(mu_);
    // The name is 16 hex digits and the extension, the shape the server's picture route matches.
    std::string name = randomHex(8) + "." + extension;
    Stmt st(db_, "INSERT INTO pictures (name, data) VALUES (?, ?)");
    sqlite3_bind_text(st.s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    // Bound with its length, as picture bytes may contain zeros.
    sqlite3_bind_blob(st.s, 2, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    sqlite3_step(st.s);
    // The address that goes into records. picture() takes the name without this prefix.
    return "pictures/" + name;
}

std::optional<std::string> Store::picture(const std::string& name) {
    std::lock_guard lk(mu_);
    Stmt st(db_, "SELECT data FROM pictures WHERE name = ?");
    if (!st.s) return std::nullopt;
    sqlite3_bind_text(st.s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(st.s) != SQLITE_ROW) return std::nullopt;
    const void* data = sqlite3_column_blob(st.s, 0);
    // Copied while the statement is alive, since SQLite's pointer ends with it.
    return std::string(static_cast<const char*>(data), sqlite3_column_bytes(st.s, 0));
}

void Store::seedIfEmpty() {
    std::lock_guard lk(mu_);
    Stmt st(db_, "SELECT COUNT(*) FROM doctors");
    // Only doctors are counted: one doctor is enough to leave the database alone, whatever the
    // other tables hold.
    if (!st.s || sqlite3_step(st.s) != SQLITE_ROW || sqlite3_column_int64(st.s, 0) > 0) return;
    // One transaction saves a commit per row. If the program dies half way nothing is kept, so the
    // next start finds no doctors and seeds again.
    exec("BEGIN");
    seed();
    exec("COMMIT");
}

// Gives explicit ids, so that records can refer to each other. Runs inside the caller's
// transaction and lock.
void Store::seed() {
    const std::string salt = "5a1t";
    // The picture is stored first, because the record needs its address.
    std::string doctorPicture =
        storePicture(demoPicture(pf::Color::rgb255(70, 158, 202), "李明"), "jpg");
    insert(Kind::Doctor, 0,
           {{"id", kDemoDoctorId},
            {"username", kDemoMobile},
            {"mobile", kDemoMobile},
            {"pwd", passwordHash(kDemoPassword, salt)},
            {"salt", salt},
            {"nickname", "李明"},
            {"avatar", doctorPicture},
            {"address", "北京市海淀区中关村大街1号"},
            {"birthdate", "1985-06-15"},
            {"cityId", "海淀区"},
            {"provinceId", "北京市"},
            {"consultingTime", "周一至周五 9:00-17:00"},
            {"createTime", "2023-01-10 09:00:00"},
            {"registTime", "2023-01-10 09:00:00"},
            {"entryTime", "2020-07-01"},
            {"department", "内科"},
            {"title", "主治医师"},
            {"hospital", "仁爱动物医院"},
            {"email", "liming@pemo.example"},
            {"gender", "男"},
            {"introduction", "从事小动物内科临床十余年，擅长犬猫消化及皮肤疾病。"},
            {"organizationId", 1},
            {"outpatient", "一号门诊"},
            {"token", "d0c70r-1001"}});

    struct DemoPet {
        const char* nickname;
        const char* gender;
        int age;
        const char* description;
        bool vaccinated;
        bool dewormed;
    };
    struct DemoOwner {
        const char* name;
        const char* gender;
        const char* phone;
        const char* address;
        const char* occupation;
        std::vector<DemoPet> pets;
    };
    // Five owners with six pets between them; the last has none, which shows the empty case.
    const std::vector<DemoOwner> owners = {
        {"张伟",
         "男",
         "13900001111",
         "北京市朝阳区建国路88号",
         "教师",
         {{"豆豆", "公", 3, "金毛寻回犬", true, true},
          {"咪咪", "母", 2, "英国短毛猫", true, false}}},
        {"王芳",
         "女",
         "13900002222",
         "北京市东城区东直门内大街5号",
         "设计师",
         {{"旺财", "公", 5, "中华田园犬", false, true}}},
        {"刘洋",
         "男",
         "13900003333",
         "北京市西城区金融街12号",
         "工程师",
         {{"雪球", "母", 1, "萨摩耶", true, true}}},
        {"陈静",
         "女",
         "13900004444",
         "北京市丰台区丽泽路3号",
         "护士",
         {{"橘子", "公", 4, "橘猫", true, true}, {"小黑", "公", 6, "拉布拉多", true, false}}},
        {"赵磊", "男", "13900005555", "北京市通州区新华大街20号", "律师", {}},
    };
    const pf::Color colours[] = {pf::Color::rgb255(230, 160, 90), pf::Color::rgb255(120, 190, 120),
                                 pf::Color::rgb255(200, 120, 160),
                                 pf::Color::rgb255(150, 150, 220)};
    // Each kind counts from its own thousand, so an id tells its kind. The six pets lead to
    // diagnoses 4001 to 4012 and schedule entries 5001 to 5006.
    int64_t ownerId = 2001, petId = 3001, diagnosisId = 4001, scheduleId = 5001;
    // The owner's position picks colours and days. It is appended as a single digit: n = 2 gives
    // "2024-03-03" and "2024-03-13", and a tenth owner would break the first form.
    int n = 0;
    for (const DemoOwner& o : owners) {
        int64_t oid = ownerId++;
        std::string no = std::to_string(oid);
        // The parent passed here equals the "doctorId" member; if they differed, the first update
        // would move the owner.
        insert(Kind::Owner, kDemoDoctorId,
               {{"id", oid},
                {"doctorId", kDemoDoctorId},
                {"name", o.name},
                {"gender", o.gender},
                {"address", o.address},
                {"archives_number", "DA-" + no},
                {"avatar", storePicture(demoPicture(colours[n % 4], o.name), "jpg")},
                {"bed_number", ""},
                {"cellphone", o.phone},
                {"contact", o.name},
                {"contact_address", o.address},
                {"contact_number", o.phone},
                {"createTime", "2024-03-0" + std::to_string(1 + n) + " 10:00:00"},
                {"customerid", 9000 + oid % 1000},
                {"diagTime", "2024-03-1" + std::to_string(1 + n) + " 09:30:00"},
                {"hospitalized_number", ""},
                {"identification", nullptr},
                {"occupation", o.occupation},
                {"origin", "微信"},
                {"outpatient_number", "MZ-" + no},
                {"remark", nullptr},
                {"token", ""},
                {"wxId", "owner_" + no}});
        for (const DemoPet& p : o.pets) {
            int64_t pid = petId++;
            // The portrait uses the colour after the owner's: for the fourth owner, n = 3, the
            // index (3 + 1) % 4 wraps to 0.
            insert(Kind::Pet, oid,
                   {{"id", pid},
                    {"ownerId", oid},
                    {"nickname", p.nickname},
                    {"gender", p.gender},
                    {"age", p.age},
                    {"allergy", "无"},
                    {"avatar", storePicture(demoPicture(colours[(n + 1) % 4]), "jpg")},
                    {"chiefText", "食欲下降两天"},
                    {"createTime", "2024-03-05 09:30:00"},
                    {"description", p.description},
                    {"deworming", p.dewormed},
                    {"diagId", 0},
                    {"diagText", "轻度肠胃炎"},
                    {"diagTime", "2024-03-05 09:30:00"},
                    {"other", ""},
                    {"remark", nullptr},
                    {"vaccinated", p.vaccinated}});
            // Two photos joined by a comma, the form in which uploads are stored as well. Each
            // call stores a copy under a new name, though the encoded image is reused.
            std::string pictures = storePicture(demoPicture(colours[n % 4]), "jpg") + "," +
                                   storePicture(demoPicture(colours[(n + 2) % 4]), "jpg");
            insert(Kind::Diagnosis, pid,
                   {{"id", diagnosisId++},
                    {"createTime", "2024-03-05 09:40:00"},
                    {"docId", kDemoDoctorId},
                    {"imgstr", pictures},
                    {"ownerId", oid},
                    {"petId", pid},
                    {"record", std::string(p.nickname) + "：精神尚可，开具益生菌，三日后复诊。"}});
            // The follow-up visit has no photos, so its picture list is empty text.
            insert(Kind::Diagnosis, pid,
                   {{"id", diagnosisId++},
                    {"createTime", "2024-03-08 10:15:00"},
                    {"docId", kDemoDoctorId},
                    {"imgstr", ""},
                    {"ownerId", oid},
                    {"petId", pid},
                    {"record", "复诊：食欲恢复，停药观察。"}});
            // Filed under the doctor, with one entry per pet. "remindme" is true for the owners at
            // even positions, so both states occur.
            insert(Kind::Schedule, kDemoDoctorId,
                   {{"id", scheduleId++},
                    {"docId", kDemoDoctorId},
                    {"title", std::string("复诊：") + p.nickname},
                    {"date", "2024-06-0" + std::to_string(1 + n)},
                    {"time", "10:00:00"},
                    {"remindme", n % 2 == 0},
                    {"remindowner", false},
                    {"remark", "带上化验单"},
                    {"ownerId", std::to_string(oid)},
                    {"petId", pid}});
        }
        // Advances per owner, not per pet, so pets of one owner share colours and appointment day.
        ++n;
    }
}

}  // namespace sandbox::appserver
