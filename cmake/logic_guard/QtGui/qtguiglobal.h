// Stands in for Qt's own header in the logic library only (app/CMakeLists.txt).
#error "The logic layer must not include QtGui headers: move this file to a ui/ folder or pass the work through a seam."
