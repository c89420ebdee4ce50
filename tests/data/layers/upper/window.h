// The fixture's upper layer: it may use the lower one and Qt.
#pragma once

#include <QWidget>

#include "lower/reader.h"
