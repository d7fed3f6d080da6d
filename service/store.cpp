/*
 * Creates the service's database schema and fills a fresh database with a demo company, and draws
 * the demo employees' avatar images. CreateSchema runs one CREATE TABLE IF NOT EXISTS per table in
 * order. SeedDemoCompany, run after it, holds the database lock and inserts everything inside a
 * single transaction: settings, dictionaries, organisation units, positions, 36 employees with
 * photo files, two accounts, salary columns and resume states. MakeAvatarPng builds a small PNG by
 * hand using zlib for compression and CRC. Every employee row refers to an org and position by id,
 * so those tables are filled first.
 */
#include "store.h"

#include <cstring>
#include <fstream>
#include <zlib.h>

#include "hrservice.h"
#include "passwordhash.h"
#include "servicetext.h"

namespace talvex::service {

// The order here sets the employee table's column order after employeeId and photo.
const char* const kEmployeeColumns[] = {"employeeCode",
                                        "employeeName",
                                        "dateOfBirth",
                                        "gender",
                                        "maritalStatus",
                                        "bloodGroup",
                                        "politicalStatus",
                                        "education",
                                        "graduatedFrom",
                                        "major",
                                        "nativePlace",
                                        "nationality",
                                        "registeredPermanentResidence",
                                        "personalFile",
                                        "typeOfIdCard",
                                        "idNo",
                                        "typeOfSocialInsurance",
                                        "insuranceId",
                                        "homeTel",
                                        "mobile",
                                        "postCode",
                                        "currentAddress",
                                        "msn",
                                        "empEmail",
                                        "workPhone",
                                        "startWorkDate",
                                        "dateOfEntrant",
                                        "regularStaff",
                                        "orgId",
                                        "posId",
                                        "orgName",
                                        "typeOfEmployment",
                                        "workPlace",
                                        "posName",
                                        "proTitleLevel",
                                        "attendanceMethod",
                                        "emergencyContact",
                                        "emergencyContactMethod",
                                        "remarks",
                                        "status",
                                        "hasChild"};
const size_t kEmployeeColumnCount = sizeof kEmployeeColumns / sizeof kEmployeeColumns[0];

bool CreateSchema(TDb& db) {
    // employeeCode alone gets a type and the UNIQUE NOT NULL constraint; every other listed column
    // is declared without a type.
    std::string employee = "CREATE TABLE IF NOT EXISTS employee (employeeId INTEGER PRIMARY KEY, photo TEXT";
    for (size_t i = 0; i < kEmployeeColumnCount; ++i) {
        employee += ", ";
        employee += kEmployeeColumns[i];
        employee += std::strcmp(kEmployeeColumns[i], "employeeCode") == 0 ? " TEXT UNIQUE NOT NULL" : "";
    }
    employee += ")";
    // employee.c_str() stays valid here because the string lives until the function returns.
    const char* statements[] = {
        "CREATE TABLE IF NOT EXISTS setting (name TEXT PRIMARY KEY, value TEXT)",
        "CREATE TABLE IF NOT EXISTS org (orgId INTEGER PRIMARY KEY, orgName TEXT, orgParentId INTEGER, "
        "orgCode TEXT,"
        " orgDesc TEXT, orgNote TEXT)",
        "CREATE TABLE IF NOT EXISTS position (posId INTEGER PRIMARY KEY, posName TEXT, posRespFlag INTEGER,"
        " orgId INTEGER)",
        employee.c_str(),
        "CREATE TABLE IF NOT EXISTS account (accountId INTEGER PRIMARY KEY, userName TEXT, channel INTEGER,"
        " salt TEXT, hash TEXT, iterations INTEGER, employeeId INTEGER, email TEXT, UNIQUE(userName, "
        "channel))",
        "CREATE TABLE IF NOT EXISTS dictionary (dicName TEXT, eleId INTEGER, parentEleId INTEGER, eleValue "
        "INTEGER,"
        " eleName TEXT, ord INTEGER)",
        "CREATE TABLE IF NOT EXISTS salary_column (columnCode INTEGER PRIMARY KEY, name TEXT, eciId INTEGER,"
        " structType INTEGER, ord INTEGER)",
        "CREATE TABLE IF NOT EXISTS attendance (id INTEGER PRIMARY KEY, employeeCode TEXT, employeeName TEXT,"
        " attDate TEXT, attTime TEXT, attLocation TEXT, attComments TEXT, orgName TEXT, attStatus TEXT)",
        "CREATE TABLE IF NOT EXISTS salary (id INTEGER PRIMARY KEY, employeeCode TEXT, employeeName TEXT,"
        " esMonth TEXT, esRealWage TEXT, esBasicTotal TEXT, esSubsidyTotal TEXT, floatWageTotal TEXT,"
        " deductionTotal TEXT, otherTotal TEXT, esShouldWage TEXT, UNIQUE(employeeCode, esMonth))",
        "CREATE TABLE IF NOT EXISTS salary_item (salaryId INTEGER REFERENCES salary(id) ON DELETE CASCADE,"
        " columnName TEXT, columnValue TEXT, structType INTEGER, columnCode INTEGER)",
        "CREATE TABLE IF NOT EXISTS training (id INTEGER PRIMARY KEY, employeeCode TEXT, employeeName TEXT,"
        " orgName TEXT, orgId TEXT, thTimeOfPeriod TEXT, thComments TEXT, thNameOfTrainingOrg TEXT, "
        "thAwarded TEXT,"
        " thTrainingPlace TEXT, thStartDate TEXT, thEndDate TEXT, thCourse TEXT)",
        "CREATE TABLE IF NOT EXISTS assessment (id INTEGER PRIMARY KEY, asmType TEXT, asmDep TEXT, asmBy "
        "TEXT,"
        " employeeName TEXT, employeeCode TEXT, asmResult TEXT, asmFrom TEXT, asmTo TEXT, asmComments TEXT,"
        " orgName TEXT, posName TEXT)",
        "CREATE TABLE IF NOT EXISTS reward (id INTEGER PRIMARY KEY, employeeCode TEXT, employeeName TEXT,"
        " posName TEXT, orgName TEXT, erType TEXT, erDep TEXT, erDate TEXT, erComments TEXT, erEvent TEXT)",
        "CREATE TABLE IF NOT EXISTS resume_state (stateId INTEGER PRIMARY KEY, stateValue INTEGER, stateName "
        "TEXT,"
        " canAdd INTEGER, canDelete INTEGER)",
        "CREATE TABLE IF NOT EXISTS resume (resumeId INTEGER PRIMARY KEY, name TEXT, gender INTEGER,"
        " dateOfBirth TEXT, serviceYear INTEGER, currentAddr TEXT, mobile TEXT, email TEXT, degree INTEGER,"
        " major TEXT, graduatedFrom TEXT, lastCompany TEXT, lastPosition TEXT, resumeComment TEXT, imageUrl "
        "TEXT,"
        " resumeUrl TEXT, resumeState INTEGER DEFAULT 1, impression TEXT)",
        "CREATE TABLE IF NOT EXISTS work_exp (workId INTEGER PRIMARY KEY,"
        " resumeId INTEGER REFERENCES resume(resumeId) ON DELETE CASCADE, workStartDate TEXT, workEndDate "
        "TEXT,"
        " workPlace TEXT, workPosition TEXT, workDesc TEXT)",
        "CREATE TABLE IF NOT EXISTS edu (eduId INTEGER PRIMARY KEY,"
        " resumeId INTEGER REFERENCES resume(resumeId) ON DELETE CASCADE, eduStartDate TEXT, eduEndDate TEXT,"
        " school TEXT, eduMajor TEXT, eduDegree TEXT, eduNote TEXT)",
        "CREATE TABLE IF NOT EXISTS language (lanId INTEGER PRIMARY KEY,"
        " resumeId INTEGER REFERENCES resume(resumeId) ON DELETE CASCADE, lanType TEXT, proficiency TEXT,"
        " lanNote TEXT)",
        "CREATE TABLE IF NOT EXISTS stored_file (name TEXT PRIMARY KEY, originalName TEXT, size INTEGER)",
    };
    // Stops at the first failing statement and returns false; tables created before it remain.
    for (const char* sql : statements)
        if (!db.Exec(sql))
            return false;
    return true;
}

namespace {

void PutU32(std::string& out, uint32_t v) {
    // Big-endian, as PNG requires: 96 becomes the bytes 00 00 00 60.
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
    // The length covers the data only, while the CRC covers the four-byte type and the data
    // together.
    PutU32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    PutU32(png, static_cast<uint32_t>(
                    crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

} // namespace

std::string MakeAvatarPng(unsigned seed) {
    constexpr int size = 96;
    // The background colour is chosen from six by seed % 6.
    const unsigned char grounds[][3] = {{200, 222, 240}, {240, 214, 200}, {210, 236, 210},
                                        {232, 220, 242}, {246, 236, 196}, {214, 226, 226}};
    const unsigned char* ground = grounds[seed % 6];
    std::string raw;
    for (int y = 0; y < size; ++y) {
        // Each row begins with one filter-type byte followed by 96 RGB pixels, so raw holds 96 *
        // 289 = 27744 bytes.
        raw += '\0'; // no filter
        for (int x = 0; x < size; ++x) {
            // The head is a circle of radius 18 centred at (48, 38). The body is a circle of
            // radius 40 centred at (48, 100), below the image, and drawn only below row 62, which
            // leaves shoulders.
            const int dx = x - size / 2, hy = y - 38, by = y - 100;
            const bool head = dx * dx + hy * hy <= 18 * 18;
            const bool body = dx * dx + by * by <= 40 * 40 && y > 62;
            // One grey level from 90 to 149 for all three channels: seed 1 gives 90 + 37 = 127.
            const unsigned char figure = static_cast<unsigned char>(90 + (seed * 37) % 60);
            for (int c = 0; c < 3; ++c)
                raw += static_cast<char>(head || body ? figure : ground[c]);
        }
    }
    // compressBound gives a buffer large enough for any input; the buffer is then cut to the size
    // compress reports.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
             static_cast<uLong>(raw.size()));
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutU32(header, size);
    PutU32(header, size);
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    // IEND carries no data, so its length field is zero.
    Chunk(png, "IEND", "");
    return png;
}

namespace {

// One dictionary: the name it is stored under and its (value, label) pairs in display order.
struct TDicSeed {
    const char* webName;
    std::vector<std::pair<int, const char*>> elements;
};

const TDicSeed kDictionaries[] = {
    {"GENDER", {{1, "男"}, {2, "女"}}},
    {"MARITAL_STATUS", {{1, "未婚"}, {2, "已婚"}, {3, "离异"}, {4, "丧偶"}}},
    {"HAS_CHILD", {{0, "无"}, {1, "有"}}},
    {"BLOOD_GROUP", {{1, "A型"}, {2, "B型"}, {3, "AB型"}, {4, "O型"}, {5, "其他"}}},
    {"POLITICAL_STATUS", {{1, "中共党员"}, {2, "共青团员"}, {3, "民主党派"}, {4, "群众"}}},
    {"EDUCATION",
     {{1, "初中及以下"}, {2, "高中"}, {3, "中专"}, {4, "大专"}, {5, "本科"}, {6, "硕士"}, {7, "博士"}}},
    {"ID_CARD_TYPE", {{1, "居民身份证"}, {2, "护照"}, {3, "港澳通行证"}, {4, "台胞证"}, {5, "军官证"}}},
    {"SOCIAL_INSURANCE", {{1, "城镇职工社保"}, {2, "城乡居民社保"}, {3, "未参保"}}},
    {"EMPLOYMENT_TYPE", {{1, "全职"}, {2, "兼职"}, {3, "实习"}, {4, "劳务派遣"}, {5, "退休返聘"}}},
    {"ATTENDANCE_METHOD", {{1, "打卡"}, {2, "不打卡"}, {3, "弹性"}}},
    {"SERVICE_YEAR",
     {{1, "应届毕业生"}, {2, "1年以下"}, {3, "1-3年"}, {4, "3-5年"}, {5, "5-10年"}, {6, "10年以上"}}},
};

} // namespace

bool SeedDemoCompany(TDb& db, const TServiceOptions& o, const std::string& filesDir, std::string& error) {
    // The lock is held for the whole transaction, so no other statement on this connection runs
    // between BEGIN and COMMIT.
    auto lock = db.Lock();
    if (!db.Exec("BEGIN")) {
        error = db.Error();
        return false;
    }
    // setting.name is the primary key, so seeding a database a second time fails at this insert
    // and the whole transaction rolls back.
    bool ok = db.Exec("INSERT INTO setting VALUES ('companyName', '星河科技有限公司')");
    // Element ids run on across all dictionaries, starting at 101, while ord restarts at 1 for
    // each dictionary.
    int eleId = 100;
    for (const TDicSeed& dic : kDictionaries) {
        int ord = 0;
        // Once ok is false, short-circuiting skips every later Exec, so the error read at the end
        // belongs to the statement that failed.
        for (const auto& [value, name] : dic.elements)
            ok = ok && db.Exec("INSERT INTO dictionary VALUES (?, ?, 0, ?, ?, ?)",
                               {std::string(dic.webName), int64_t{++eleId}, int64_t{value}, std::string(name),
                                int64_t{++ord}});
    }
    const struct {
        int id;
        const char* name;
        int parent;
        const char* code;
    } orgs[] = {
        {1, "星河科技有限公司", 0, "XH"}, {2, "总经理办公室", 1, "XH01"}, {3, "人力资源部", 1, "XH02"},
        {4, "财务部", 1, "XH03"},         {5, "技术研发部", 1, "XH04"},   {6, "前端开发组", 5, "XH0401"},
        {7, "后端开发组", 5, "XH0402"},   {8, "市场部", 1, "XH05"},       {9, "销售部", 1, "XH06"}};
    // Parent 0 marks the root unit. The description is the unit's name plus a suffix, and the note
    // stays empty.
    for (const auto& org : orgs)
        ok = ok && db.Exec("INSERT INTO org VALUES (?, ?, ?, ?, ?, '')",
                           {int64_t{org.id}, std::string(org.name), int64_t{org.parent},
                            std::string(org.code), std::string(org.name) + "（示例）"});
    const struct {
        int id;
        const char* name;
        int resp;
        int org;
    } positions[] = {{1, "总经理", 1, 2},      {2, "行政助理", 0, 2},  {3, "人力资源经理", 1, 3},
                     {4, "招聘专员", 0, 3},    {5, "财务经理", 1, 4},  {6, "会计", 0, 4},
                     {7, "出纳", 0, 4},        {8, "研发总监", 1, 5},  {9, "前端工程师", 0, 6},
                     {10, "后端工程师", 0, 7}, {11, "市场经理", 1, 8}, {12, "市场专员", 0, 8},
                     {13, "销售经理", 1, 9},   {14, "销售代表", 0, 9}};
    for (const auto& p : positions)
        ok = ok && db.Exec("INSERT INTO position VALUES (?, ?, ?, ?)",
                           {int64_t{p.id}, std::string(p.name), int64_t{p.resp}, int64_t{p.org}});

    const char* surnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵", "周", "吴", "徐", "孙"};
    const char* givenNames[] = {"伟", "芳",   "娜", "敏", "静", "丽",   "强",   "磊",
                                "洋", "艳",   "勇", "军", "杰", "娟",   "涛",   "明",
                                "超", "秀英", "霞", "平", "刚", "桂英", "建华", "晓东"};
    const char* cities[] = {"湖南长沙", "湖北武汉", "广东广州", "江苏南京", "浙江杭州", "四川成都"};
    const char* schools[] = {"中南大学", "湖南大学", "武汉大学", "华中科技大学", "中山大学", "南京大学"};
    const char* majors[] = {"计算机科学与技术", "会计学", "人力资源管理", "市场营销", "软件工程", "工商管理"};
    // Position of each employee: the responsible ones first, then the rest in turn.
    const int staffPositions[] = {1,  3,  5,  8,  11, 13, 2, 4,  6,  7,  9, 9, 9,  10, 10, 10, 10, 12,
                                  12, 14, 14, 14, 14, 6,  9, 10, 14, 12, 4, 2, 10, 9,  14, 10, 6,  14};
    int employeeNo = 0;
    for (const int posId : staffPositions) {
        ++employeeNo;
        // Indexing with id - 1 only works because ids in orgs and positions equal their place in
        // the array plus one.
        const auto& pos = positions[posId - 1];
        const auto& org = orgs[pos.org - 1];
        char code[16];
        std::snprintf(code, sizeof code, "XH%04d", employeeNo);
        const unsigned n = static_cast<unsigned>(employeeNo);
        // n = 1 takes surname 7 and given name 5; the multipliers spread the combinations across
        // the employees.
        const std::string name = std::string(surnames[(n * 7) % 12]) + givenNames[(n * 5) % 24];
        const int year = 1970 + static_cast<int>((n * 13) % 30);
        char birth[16], entry[16], regular[16];
        // The day is capped at 28 so it is valid in every month. For n = 1: born 1983-02-04,
        // entered 2013-06-01, regular one year later on 2014-06-01.
        std::snprintf(birth, sizeof birth, "%04d-%02d-%02d", year, 1 + n % 12, 1 + (n * 3) % 28);
        std::snprintf(entry, sizeof entry, "%04d-%02d-01", 2012 + static_cast<int>(n % 12), 1 + (n * 5) % 12);
        std::snprintf(regular, sizeof regular, "%04d-%02d-01", 2012 + static_cast<int>(n % 12) + 1,
                      1 + (n * 5) % 12);
        const std::string photoName = std::string("photo-") + code + ".png";
        // The image file is written whether or not the database inserts succeed.
        std::ofstream(filesDir + "/" + photoName, std::ios::binary) << MakeAvatarPng(n);
        ok = ok && db.Exec("INSERT INTO stored_file VALUES (?, ?, 0)", {photoName, photoName});
        ok = ok &&
             db.Exec(
                 "INSERT INTO employee (employeeId, photo, employeeCode, employeeName, dateOfBirth, gender,"
                 " maritalStatus, bloodGroup, politicalStatus, education, graduatedFrom, major, nativePlace,"
                 " nationality, typeOfIdCard, idNo, typeOfSocialInsurance, mobile, empEmail, dateOfEntrant,"
                 " regularStaff, orgId, posId, orgName, posName, typeOfEmployment, attendanceMethod, status,"
                 " hasChild, workPlace) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '汉族', 1, ?, 1, ?, "
                 "?, ?, ?,"
                 " ?, ?, ?, ?, 1, 1, 1, ?, '长沙')",
                 {int64_t{employeeNo},
                  "/files/" + photoName,
                  std::string(code),
                  name,
                  std::string(birth),
                  int64_t{1 + static_cast<int>(n % 2)},
                  int64_t{1 + static_cast<int>(n % 3)},
                  int64_t{1 + static_cast<int>(n % 4)},
                  int64_t{1 + static_cast<int>(n % 4)},
                  int64_t{4 + static_cast<int>(n % 3)},
                  std::string(schools[n % 6]),
                  std::string(majors[n % 6]),
                  std::string(cities[n % 6]),
                  "43010" + std::to_string(100000000000LL + n * 7919),
                  "138" + std::to_string(10000000 + n * 7907),
                  std::string(code) + "@xinghe.example.cn",
                  std::string(entry),
                  std::string(regular),
                  int64_t{org.id},
                  int64_t{posId},
                  std::string(org.name),
                  std::string(pos.name),
                  int64_t{n % 2}});
    }
    // The ordinary account signs in with the password's digest; the partner channel with the password itself.
    const TPasswordHash ordinary = HashPassword(Md5HexOfGbk(o.demoPassword));
    // Both accounts use the same demo password. The ordinary one, channel 0, is linked to employee
    // 3; the partner one, channel 1, to employee 4.
    const TPasswordHash partner = HashPassword(o.demoPassword);
    ok = ok && db.Exec("INSERT INTO account (userName, channel, salt, hash, iterations, employeeId, email)"
                       " VALUES (?, 0, ?, ?, ?, 3, 'demo@xinghe.example.cn')",
                       {o.demoAccount, ordinary.salt, ordinary.hash, int64_t{ordinary.iterations}});
    ok = ok && db.Exec("INSERT INTO account (userName, channel, salt, hash, iterations, employeeId, email)"
                       " VALUES (?, 1, ?, ?, ?, 4, 'partner@xinghe.example.cn')",
                       {o.channelAccount, partner.salt, partner.hash, int64_t{partner.iterations}});

    const struct {
        int code;
        const char* name;
        int eci;
        int group;
    } salaryColumns[] = {
        {101, "基本工资", 11, 1},       {102, "岗位工资", 12, 1},   {103, "工龄工资", 13, 1},
        {201, "交通补贴", 21, 2},       {202, "餐费补贴", 22, 2},   {203, "通讯补贴", 23, 2},
        {301, "绩效奖金", 31, 3},       {302, "加班费", 32, 3},     {401, "社保个人部分", 41, 4},
        {402, "公积金个人部分", 42, 4}, {403, "个人所得税", 43, 4}, {501, "其他补发", 51, 5}};
    int ord = 0;
    for (const auto& c : salaryColumns)
        ok = ok && db.Exec("INSERT INTO salary_column VALUES (?, ?, ?, ?, ?)",
                           {int64_t{c.code}, std::string(c.name), int64_t{c.eci}, int64_t{c.group},
                            int64_t{++ord}});
    const struct {
        int id, value;
        const char* name;
        int add, del;
    } states[] = {{1, 10, "新简历", 1, 1},
                  {2, 20, "待面试", 1, 1},
                  {3, 30, "已面试", 0, 1},
                  {4, 40, "已录用", 0, 0},
                  {5, 50, "不合适", 0, 1}};
    for (const auto& s : states)
        ok = ok &&
             db.Exec("INSERT INTO resume_state VALUES (?, ?, ?, ?, ?)",
                     {int64_t{s.id}, int64_t{s.value}, std::string(s.name), int64_t{s.add}, int64_t{s.del}});
    // Any failed insert rolls back everything seeded here; the photo files already written stay on
    // disk.
    if (!ok) {
        error = db.Error();
        db.Exec("ROLLBACK");
        return false;
    }
    // A failed COMMIT returns its error without issuing a rollback.
    if (!db.Exec("COMMIT")) {
        error = db.Error();
        return false;
    }
    return true;
}

} // namespace talvex::service
