// grumblefern-view SCENE.xml: shows a scene in a window, turned and zoomed with the mouse, or
// renders one frame of it into a PNG file with no window (--shot). Installed, it looks names up
// in the installed content archive, as the installed demo does.
#include "app/InstalledLayout.h"
#include "tools/view/SceneShot.h"
#include "tools/view/ViewerOptions.h"
#include "tools/view/ViewerWindow.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    try {
        const viewer::ViewerOptions options = viewer::parseViewerOptions(argc - 1, argv + 1);
        if (options.help) {
            std::fputs(viewer::kViewerUsage, stdout);
            return 0;
        }
        installed_layout::useInstalledArchive();
        const std::string sceneName = viewer::useSceneSource(options);
        if (!options.shot) {
            return viewer::runViewerWindow(sceneName, options);
        }
        viewer::savePng(viewer::renderShot(sceneName, options), *options.shot);
        return 0;
    } catch (const viewer::UsageError& error) {
        std::fprintf(stderr, "grumblefern-view: %s\n%s", error.message.c_str(),
                     viewer::kViewerUsage);
        return 2;
    } catch (const std::string& error) {
        std::fprintf(stderr, "grumblefern-view: %s\n", error.c_str());
        return 1;
    }
}
