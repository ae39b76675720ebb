// Behind the cards: the background picture, and the nebula over it.
import { backgroundPictureName } from './picture.js';
import { NebulaBackground } from './NebulaBackground.jsx';

export function PageBackground() {
  return (
    <div data-tw-background="" style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }}>
      <img src={backgroundPictureName} alt="" draggable="false" style={{ position: 'absolute', left: 0, top: 0, width: 1000, height: 800 }} />
      <NebulaBackground />
    </div>
  );
}
