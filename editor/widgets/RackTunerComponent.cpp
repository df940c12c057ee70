#include "editor/widgets/RackTunerComponent.h"

namespace zalmor::editor
{
RackTunerComponent::RackTunerComponent (ZALMORAudioProcessor&)
{
    setName ("Veldra rack tuner");
    setTitle ("Chromatic tuner");
}
} // namespace zalmor::editor
