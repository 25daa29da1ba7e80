// "Add All File(s) In Folder" over trees of 10,000, 100,000 and 1,000,000 files (50 files a
// folder), from the button press to the refreshed preview, next to two floors over the same tree:
//
//   BM_FolderIntake/N            PushButton5_Click on a real window, answers "*" and the tree
//   BM_FolderIntake_Floor/N      a plain walk that reads each folder once, trusts the entry's
//                                type (lstat only where the file system gives none) and keeps
//                                every file's path in a vector
//   BM_FolderIntake_FindFloor/N  `find DIR -type f` run as a child process, output to /dev/null
//   BM_DropTreeIntake/N          the same tree dropped on a real window's list, from the drop to
//                                the refreshed preview
//   BM_DropIntake/N              N files of one folder dropped on the list (AdmitDroppedPaths)
//   BM_DropIntake_Floor/N        one lstat per dropped path
//
// The 1,000,000-file tree takes a while to make; its figures run once per repetition.

#include "core/intake/DropIntake.h"
#include "core/FileList.h"
#include "core/intake/FolderScan.h"
#include "core/fs/NarrowFs.h"
#include "ui/ListView.h"
#include "core/Services.h"
#include "window/MainWindow.h"
#include "support/Doubles.h"
#include "BenchMain.h"

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int FilesPerFolder = 50;
constexpr int SubFoldersEach = 49; // each top folder and its 49 sub-folders: 2,500 files

// Names such as a documents folder holds: mixed case, blanks, several dots, digits first.
std::string FileName(int folder, int i)
{
    static const char* const stems[] = {"IMG_%04d.JPG", "Invoice %04d (copy).pdf", "meeting notes.v%d.txt",
        "%04d holiday photo.jpeg", "Quarterly Report %d.docx", "song - track %02d.mp3", "scan_%05d.PNG",
        "draft.%d.final.odt", "README %d", "o'brien letter %d.rtf"};
    char name[96];
    std::snprintf(name, sizeof name, stems[i % 10], (folder * FilesPerFolder + i) % 100000);
    return name;
}

// Empty files: a million of them then cost inodes only.
void WriteFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

void MakeFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

struct Tree {
    explicit Tree(int files) : fileCount(files)
    {
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        int folderNumber = 0;
        auto fill = [&](const std::string& folder) {
            MakeFolder(folder);
            for (int i = 0; i < FilesPerFolder; ++i)
                WriteFile(folder + '/' + FileName(folderNumber, i));
            ++folderNumber;
        };
        const int topFolders = files / (FilesPerFolder * (1 + SubFoldersEach));
        for (int t = 0; t < topFolders; ++t) {
            char top[64];
            std::snprintf(top, sizeof top, "/Project %03d Archive", t + 1);
            fill(root + top);
            for (int s = 0; s < SubFoldersEach; ++s) {
                char sub[64];
                std::snprintf(sub, sizeof sub, "/%s %02d", s % 2 ? "photos" : "Documents.old", s + 1);
                fill(root + top + sub);
            }
        }
        form = std::make_unique<MainWindow>(doubles.services, dir.path());
        form->RunStartUp();
    }

    int fileCount;
    QTemporaryDir dir;
    TestServices doubles;
    std::unique_ptr<MainWindow> form;
};

// One tree at a time, so the largest does not sit beside the others.
std::unique_ptr<Tree> tree;

Tree& TheTree(int files)
{
    if (!tree || tree->fileCount != files) {
        tree.reset();
        tree = std::make_unique<Tree>(files);
    }
    return *tree;
}

// Times the window's intake of the whole tree: through Add All, or as a drop of the tree's folder.
void TimeTreeIntake(benchmark::State& state, bool dropped)
{
    const int fileCount = static_cast<int>(state.range(0));
    Tree& t = TheTree(fileCount);
    for (auto _ : state) {
        state.PauseTiming();
        t.form->Files().Clear();
        QCoreApplication::processEvents();
        if (!dropped) {
            t.doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
            t.doubles.dialogs.folderAnswers.push_back(t.dir.path());
        }
        state.ResumeTiming();

        if (dropped)
            t.form->DropFiles({t.dir.path()});
        else
            t.form->AddFolder();
    }
    if (t.form->Files().Count() != fileCount || t.form->Preview().Count() != fileCount
        || !t.doubles.dialogs.MessageBoxes().empty())
        state.SkipWithError("the intake did not list every file");
    state.SetItemsProcessed(state.iterations() * fileCount);
}

void BM_FolderIntake(benchmark::State& state)
{
    TimeTreeIntake(state, false);
}

void BM_DropTreeIntake(benchmark::State& state)
{
    TimeTreeIntake(state, true);
}

// Collects the path of every file below a folder.
void Walk(const std::string& folder, std::vector<std::string>& found)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        std::string path = folder + '/' + e->d_name;
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR)
            Walk(path, found);
        else if (type == DT_REG)
            found.push_back(std::move(path));
    }
    ::closedir(d);
}

void BM_FolderIntake_Floor(benchmark::State& state)
{
    const int fileCount = static_cast<int>(state.range(0));
    const std::string root = QFile::encodeName(TheTree(fileCount).dir.path()).toStdString();
    std::size_t seen = 0;
    for (auto _ : state) {
        std::vector<std::string> found;
        Walk(root, found);
        benchmark::DoNotOptimize(seen = found.size());
    }
    if (seen != static_cast<std::size_t>(fileCount))
        state.SkipWithError("the walk did not see every file");
    state.SetItemsProcessed(state.iterations() * fileCount);
}

void BM_FolderIntake_FindFloor(benchmark::State& state)
{
    const int fileCount = static_cast<int>(state.range(0));
    std::string root = QFile::encodeName(TheTree(fileCount).dir.path()).toStdString();
    char find[] = "find";
    char type[] = "-type";
    char f[] = "f";
    char* argv[] = {find, root.data(), type, f, nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "find", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("find could not be run");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}

// One folder of dropped files per size.
struct DropFolder {
    explicit DropFolder(int files)
    {
        for (int i = 0; i < files; ++i) {
            const std::string path = QFile::encodeName(dir.path()).toStdString() + '/' + FileName(i / FilesPerFolder, i % FilesPerFolder)
                + '.' + std::to_string(i);
            WriteFile(path);
            bytes.push_back(path);
            paths << QFile::decodeName(QByteArray::fromStdString(path));
        }
    }
    QTemporaryDir dir;
    QStringList paths;
    std::vector<std::string> bytes;
};

DropFolder& TheDropFolder(int files)
{
    static std::map<int, std::unique_ptr<DropFolder>> folders;
    auto& f = folders[files];
    if (!f)
        f = std::make_unique<DropFolder>(files);
    return *f;
}

void BM_DropIntake(benchmark::State& state)
{
    DropFolder& folder = TheDropFolder(static_cast<int>(state.range(0)));
    TestServices doubles;
    for (auto _ : state) {
        FileList files;
        AdmitDroppedPaths(folder.paths, files, NarrowFs::Host(), doubles.dialogs, ErrorLocation::FolderScan);
        if (files.Count() != folder.paths.size())
            state.SkipWithError("not every dropped file was admitted");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DropIntake_Floor(benchmark::State& state)
{
    DropFolder& folder = TheDropFolder(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        struct stat st;
        for (const std::string& path : folder.bytes)
            if (::lstat(path.c_str(), &st) != 0)
                state.SkipWithError("a dropped file is missing");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_DropIntake)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropIntake_Floor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

// Each size's figures run one after the other, on the one tree of that size.
void Register(int files)
{
    const auto add = [files](const char* name, void (*fn)(benchmark::State&)) {
        auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(files)->Unit(benchmark::kMillisecond)->UseRealTime();
        if (files >= 1000000)
            b->Iterations(1);
    };
    add("BM_FolderIntake", BM_FolderIntake);
    add("BM_DropTreeIntake", BM_DropTreeIntake);
    add("BM_FolderIntake_Floor", BM_FolderIntake_Floor);
    add("BM_FolderIntake_FindFloor", BM_FolderIntake_FindFloor);
}

int main(int argc, char** argv)
{
    for (const int files : {10000, 100000, 1000000})
        Register(files);
    return RunBenchmarks(argc, argv, [] { tree.reset(); });
}
