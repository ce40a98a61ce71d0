#pragma once

struct EngineParameters
{
    double leftDelayMs = 375.0;
    double rightDelayMs = 500.0;
};
