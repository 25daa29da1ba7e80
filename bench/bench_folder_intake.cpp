// "Add All File(s) In Folder" over a tree of 100,000 files in 2,000 folders, from the button
// press to the refreshed preview, next to two floors over the same tree:
//
//   BM_FolderIntake             PushButton5_Click on a real window, answers "*" and the tree
//   BM_FolderIntake_Floor       a plain walk: readdir, then lstat + an O_PATH open/close per file
//   BM_FolderIntake_FindFloor   `find DIR -type f` run as a child process

#include "core/FolderScan.h"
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
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr int TopFolders = 40;
constexpr int SubFoldersEach = 49;    // 40 + 40 * 49 = 2,000 folders
constexpr int FilesPerFolder = 50;    // 100,000 files
constexpr int FileCount = (TopFolders + TopFolders * SubFoldersEach) * FilesPerFolder;

// Names such as a documents folder holds: mixed case, blanks, several dots, digits first.
std::string FileName(int folder, int i)
{
    static const char* const stems[] = {"IMG_%04d.JPG", "Invoice %04d (copy).pdf", "meeting notes.v%d.txt",
        "%04d holiday photo.jpeg", "Quarterly Report %d.docx", "song - track %02d.mp3", "scan_%05d.PNG",
        "draft.%d.final.odt", "README %d", "o'brien letter %d.rtf"};
    char name[96];
    std::snprintf(name, sizeof name, stems[i % 10], folder * FilesPerFolder + i);
    return name;
}

void WriteFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || ::write(fd, "x", 1) != 1) {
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
    Tree()
    {
        const std::string root = QFile::encodeName(dir.path()).toStdString();
        int folderNumber = 0;
        auto fill = [&](const std::string& folder) {
            MakeFolder(folder);
            for (int i = 0; i < FilesPerFolder; ++i)
                WriteFile(folder + '/' + FileName(folderNumber, i));
            ++folderNumber;
        };
        for (int t = 0; t < TopFolders; ++t) {
            char top[64];
            std::snprintf(top, sizeof top, "/Project %02d Archive", t + 1);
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

    QTemporaryDir dir;
    TestServices doubles;
    std::unique_ptr<MainWindow> form;
};

std::unique_ptr<Tree> tree;

Tree& TheTree()
{
    if (!tree)
        tree = std::make_unique<Tree>();
    return *tree;
}

void BM_FolderIntake(benchmark::State& state)
{
    Tree& t = TheTree();
    for (auto _ : state) {
        state.PauseTiming();
        t.form->Files().Clear();
        t.form->Preview().Clear();
        QCoreApplication::processEvents();
        t.doubles.dialogs.inputAnswers.push_back(QStringLiteral("*"));
        t.doubles.dialogs.folderAnswers.push_back(t.dir.path());
        state.ResumeTiming();

        t.form->AddFolder();
    }
    if (t.form->Files().Count() != FileCount || t.form->Preview().Count() != FileCount
        || !t.doubles.dialogs.MessageBoxes().empty())
        state.SkipWithError("the intake did not list every file");
    state.SetItemsProcessed(state.iterations() * FileCount);
}

// Returns the number of files seen.
long Walk(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d)
        return 0;
    long files = 0;
    while (const dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = folder + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            files += Walk(path);
        } else if (e->d_type == DT_REG) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0)
                continue;
            const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                ++files;
            }
        }
    }
    ::closedir(d);
    return files;
}

void BM_FolderIntake_Floor(benchmark::State& state)
{
    const std::string root = QFile::encodeName(TheTree().dir.path()).toStdString();
    long seen = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(seen = Walk(root));
    if (seen != FileCount)
        state.SkipWithError("the walk did not see every file");
    state.SetItemsProcessed(state.iterations() * FileCount);
}

void BM_FolderIntake_FindFloor(benchmark::State& state)
{
    std::string root = QFile::encodeName(TheTree().dir.path()).toStdString();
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
    state.SetItemsProcessed(state.iterations() * FileCount);
}

} // namespace

BENCHMARK(BM_FolderIntake)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderIntake_Floor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FolderIntake_FindFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, [] { tree.reset(); });
}
